#pragma once
// What the reader leaves on a document's formats for the writer: a picture's stored bytes,
// so that a PNG or JPEG goes back out as it came in, and a picture Qt cannot show, kept as
// the group it was read from.
#include <QTextFormat>

namespace richtext {

// On a QTextImageFormat: the picture's bytes as stored (QByteArray) and their kind.
constexpr int kPictureData = QTextFormat::UserProperty + 0x4c01;
constexpr int kPictureKind = QTextFormat::UserProperty + 0x4c02;
// On a QTextImageFormat: a whole {\pict ...} group that is written back byte for byte.
constexpr int kPictureRaw = QTextFormat::UserProperty + 0x4c03;

enum class PictureKind { Unknown = 0, Png = 1, Jpeg = 2 };

// The URL scheme of the document resources the reader makes for pictures.
inline constexpr char kPictureScheme[] = "dayleaf-picture";

}  // namespace richtext

#include <QTextCharFormat>

#include <algorithm>
#include <cmath>

namespace richtext {

// The size in points a character format shows: its point size, else its pixel size at
// 96 pixels to the inch, else base; an HTML size step (headings, <small>) scales it as Qt
// shows it.
inline qreal pointSizeOf(const QTextCharFormat& f, qreal base) {
  qreal pt = f.fontPointSize();
  if (pt <= 0 && f.hasProperty(QTextFormat::FontPixelSize))
    pt = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
  if (pt <= 0) pt = base;
  if (f.hasProperty(QTextFormat::FontSizeAdjustment)) {
    static constexpr qreal kScale[] = {0.7, 0.8, 1.0, 1.2, 1.5, 2.0, 2.4};
    const int step = std::clamp(f.intProperty(QTextFormat::FontSizeAdjustment) + 2, 0, 6);
    pt = std::round(pt * kScale[step] * 2) / 2;
  }
  return pt;
}

}  // namespace richtext
