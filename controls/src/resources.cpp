#include "controls/resources.h"

#include <QFile>

// The controls live in a static library; its resources must be registered by hand, or the
// linker drops them along with their unreferenced initialiser.
static void registerControlsResources() { Q_INIT_RESOURCE(controls); }

namespace controls {

QImage loadNamedImage(const QString& name) {
  static const bool registered = (registerControlsResources(), true);
  (void)registered;
  const QString path = QStringLiteral(":/controls/") + name;
  if (name.isEmpty() || !QFile::exists(path)) return {};
  return QImage(path);
}

}  // namespace controls
