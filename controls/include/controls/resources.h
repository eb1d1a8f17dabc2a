#pragma once
// The images stored with the controls, reached by name ("RINGIMAGE", "RINGIMAGES", ...).
#include <QImage>
#include <QString>

namespace controls {

// The named image, or a null image when no image has that name.
QImage loadNamedImage(const QString& name);

}  // namespace controls
