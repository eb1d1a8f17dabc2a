// Draws the images stored with the controls and writes them as PNG files into the folder
// given on the command line (controls/images/). Run it again after changing a drawing here;
// the build itself only reads the PNG files. With --check it writes nothing and fails when
// a stored file no longer shows what is drawn here.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <cstdio>
#include <functional>
#include <string_view>

namespace {

// The standard 16-colour palette, in its usual order.
const QList<QRgb> kPalette16 = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
constexpr int kBlack = 0, kGray = 7, kSilver = 8, kWhite = 15;

QImage indexed16(int w, int h, int fill) {
  QImage img(w, h, QImage::Format_Indexed8);
  img.setColorTable(kPalette16);
  img.fill(fill);
  return img;
}

void hline(QImage& img, int y, int x0, int x1, int colour) {
  for (int x = x0; x <= x1; ++x) img.setPixel(x, y, uint(colour));
}

// One binder ring lying across the page outline at column `outline`: grey ground left of
// it, white page right of it with a punched hole, the ring a silver bar with black outline
// and a white glint.
QImage ringImage(int width, int outline, int holeFrom, int glintTo) {
  QImage img = indexed16(width, 11, kWhite);
  const int last = width - 1;
  for (int y : {0, 1, 9, 10}) {
    hline(img, y, 0, outline - 1, kGray);
    img.setPixel(outline, y, kBlack);
  }
  hline(img, 0, holeFrom, holeFrom + 4, kBlack);
  hline(img, 10, holeFrom, holeFrom + 4, kBlack);
  hline(img, 1, holeFrom - 1, holeFrom + 5, kBlack);
  hline(img, 9, holeFrom - 1, holeFrom + 5, kBlack);
  for (int y = 2; y <= 8; ++y) hline(img, y, 0, 2, kGray);
  for (int y : {2, 8}) {
    img.setPixel(3, y, kGray);
    hline(img, y, 4, last - 1, kBlack);
    img.setPixel(last, y, kWhite);
  }
  for (int y : {3, 7}) {
    hline(img, y, 3, 4, kBlack);
    hline(img, y, 5, last - 2, kSilver);
    hline(img, y, last - 1, last, kBlack);
  }
  for (int y = 4; y <= 6; ++y) {
    img.setPixel(3, y, kBlack);
    hline(img, y, 4, last - 1, kSilver);
    img.setPixel(last, y, kBlack);
  }
  hline(img, 4, 7, glintTo, kWhite);
  return img;
}

struct Colours {
  QRgb face, light, dark;
};

// The shape as white on grey, 16 colours.
QImage shapeImage(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage rgb(w, h, QImage::Format_RGB32);
  rgb.fill(kPalette16[kGray]);
  QPainter p(&rgb);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(kPalette16[kWhite]));
  draw(p);
  p.end();
  QImage out = indexed16(w, h, kGray);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((rgb.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF) out.setPixel(x, y, kWhite);
  return out;
}

// A face of the button: the shape filled with `face`, a bevel of `bevel` pixels along its
// outline, light where the outside lies up or left, dark where it lies down or right.
QImage faceImage(const QImage& shape, Colours c, int bevel, QRgb outside) {
  auto inside = [&](int x, int y) {
    return shape.rect().contains(x, y) && shape.pixelIndex(x, y) == kWhite;
  };
  QImage img(shape.size(), QImage::Format_RGB32);
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      if (!inside(x, y)) {
        img.setPixel(x, y, outside);
        continue;
      }
      QRgb colour = c.face;
      for (int d = 1; d <= bevel; ++d) {
        if (!inside(x - d, y) || !inside(x, y - d) || !inside(x - d, y - d)) {
          colour = c.light;
          break;
        }
        if (!inside(x + d, y) || !inside(x, y + d) || !inside(x + d, y + d)) {
          colour = c.dark;
          break;
        }
      }
      img.setPixel(x, y, colour);
    }
  }
  return img;
}

bool checkOnly = false;

bool save(const QImage& img, const QDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  if (checkOnly) {
    const QImage stored(path);
    const QImage::Format f = QImage::Format_ARGB32;
    if (stored.isNull() || stored.convertToFormat(f) != img.convertToFormat(f)) {
      std::fprintf(stderr, "%s differs from its drawing\n", qPrintable(path));
      return false;
    }
    return true;
  }
  if (!img.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

bool saveButton(const QDir& dir, const QString& base, const QImage& shape, Colours up, Colours down,
                Colours disabled) {
  const QRgb outside = kPalette16[kSilver];
  return save(shape, dir, base + ".png") &&
         save(faceImage(shape, up, 2, outside), dir, base + "_up.png") &&
         save(faceImage(shape, down, 2, outside), dir, base + "_down.png") &&
         save(faceImage(shape, disabled, 2, outside), dir, base + "_disabled.png");
}

QPolygonF triangle(QPointF apex, double baseX, double top, double bottom) {
  return QPolygonF({apex, QPointF(baseX, top), QPointF(baseX, bottom)});
}

// A small calendar page: two rings, a red title band and a grid of days.
QImage calendarPage(bool enabled) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  auto draw = [&](QPoint off, QColor outline, QColor band, QColor paper, QColor grid) {
    p.translate(off);
    p.fillRect(QRect(1, 2, 13, 13), paper);
    p.fillRect(QRect(2, 3, 11, 3), band);
    p.setPen(grid);
    for (int y = 8; y <= 12; y += 2)
      for (int x = 3; x <= 11; x += 2) p.drawPoint(x, y);
    p.setPen(outline);
    p.drawRect(QRect(1, 2, 12, 12));
    p.drawLine(4, 1, 4, 3);
    p.drawLine(10, 1, 10, 3);
    p.resetTransform();
  };
  if (enabled) {
    draw({0, 0}, Qt::black, QColor(kPalette16[9]), Qt::white, QColor(kPalette16[4]));
  } else {
    const QColor grey(kPalette16[kGray]);
    draw({1, 1}, Qt::white, Qt::white, Qt::transparent, Qt::white);
    draw({0, 0}, grey, grey, Qt::transparent, grey);
  }
  return img;
}

// The arrow glyph of a calendar step button: one or two solid triangles pointing left or
// right, 15 by 12, beside its greyed form (a white copy one pixel down and right under a
// grey one), 30 by 12 in all.
QImage arrowGlyph(bool pointsRight, bool doubled) {
  QImage img(30, 12, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  auto draw = [&](QPoint off, QColor colour) {
    p.setBrush(colour);
    // Each triangle is 5 pixels deep and 9 high; two of them sit side by side.
    const int width = doubled ? 10 : 5;
    const int left = (15 - width) / 2;
    for (int k = 0; k < (doubled ? 2 : 1); ++k) {
      const int x0 = left + 5 * k;
      for (int col = 0; col < 5; ++col) {
        // the column nearest the point is one pixel high, each further one two more
        const int half = pointsRight ? 4 - col : col;
        p.drawRect(QRect(off.x() + x0 + col, off.y() + 6 - half - 1, 1, 2 * half + 1));
      }
    }
  };
  draw({0, 0}, Qt::black);
  draw({16, 1}, Qt::white);
  draw({15, 0}, QColor(kPalette16[kGray]));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  checkOnly = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 2 && !checkOnly) {
    std::fprintf(stderr, "usage: %s [--check] <image folder>\n", argv[0]);
    return 2;
  }
  const char* folder = argv[argc - 1];
  const QDir dir(QString::fromLocal8Bit(folder));
  if (!dir.exists()) {
    std::fprintf(stderr, "no such folder: %s\n", folder);
    return 2;
  }

  bool ok = save(ringImage(43, 22, 35, 24), dir, "ringimage.png") &&
            save(ringImage(31, 15, 23, 17), dir, "ringimages.png");

  const Colours blueUp{qRgb(47, 95, 168), qRgb(160, 192, 240), qRgb(16, 32, 74)};
  const Colours blueDown{qRgb(36, 76, 136), qRgb(16, 32, 74), qRgb(160, 192, 240)};
  const Colours greyOff{qRgb(192, 192, 192), qRgb(255, 255, 255), qRgb(128, 128, 128)};

  ok = ok && saveButton(dir, "firstentry",
                        shapeImage(30, 28,
                                   [](QPainter& p) {
                                     p.drawRect(QRect(3, 4, 5, 20));
                                     p.drawPolygon(triangle({10, 14}, 27, 2, 26));
                                   }),
                        blueUp, blueDown, greyOff);
  ok = ok && saveButton(dir, "previousday",
                        shapeImage(20, 29,
                                   [](QPainter& p) {
                                     p.drawPolygon(triangle({1, 14.5}, 19, 1, 28));
                                   }),
                        blueUp, blueDown, greyOff);
  ok = ok && saveButton(dir, "nextday",
                        shapeImage(20, 28,
                                   [](QPainter& p) {
                                     p.drawPolygon(triangle({19, 14}, 1, 1, 27));
                                   }),
                        blueUp, blueDown, greyOff);
  ok = ok && saveButton(dir, "lastentry",
                        shapeImage(30, 28,
                                   [](QPainter& p) {
                                     p.drawPolygon(triangle({20, 14}, 3, 2, 26));
                                     p.drawRect(QRect(22, 4, 5, 20));
                                   }),
                        blueUp, blueDown, greyOff);

  // "OK" as two italic letters: an oval ring and a K of three strokes, slanted together.
  const Colours greenUp{qRgb(24, 150, 56), qRgb(150, 230, 165), qRgb(8, 70, 24)};
  const Colours greenDown{qRgb(18, 120, 44), qRgb(8, 70, 24), qRgb(150, 230, 165)};
  ok = ok && saveButton(dir, "okbutton",
                        shapeImage(64, 39,
                                   [](QPainter& p) {
                                     p.setTransform(QTransform(1, 0, -0.22, 1, 0.22 * 19.5, 0));
                                     QPainterPath o;
                                     o.setFillRule(Qt::OddEvenFill);
                                     o.addEllipse(QPointF(17, 19.5), 13, 16.5);
                                     o.addEllipse(QPointF(17, 19.5), 6.5, 10);
                                     p.drawPath(o);
                                     p.drawRect(QRectF(34, 3, 7, 33));
                                     p.drawPolygon(QPolygonF({QPointF(40, 19), QPointF(53, 3),
                                                              QPointF(61, 3), QPointF(45, 22)}));
                                     p.drawPolygon(QPolygonF({QPointF(43, 17), QPointF(62, 36),
                                                              QPointF(54, 36), QPointF(40, 23)}));
                                   }),
                        greenUp, greenDown, greyOff);

  QImage glyph(32, 16, QImage::Format_ARGB32);
  glyph.fill(Qt::transparent);
  {
    QPainter p(&glyph);
    p.drawImage(0, 0, calendarPage(true));
    p.drawImage(16, 0, calendarPage(false));
  }
  ok = ok && save(glyph, dir, "calendar.png");
  ok = ok && save(arrowGlyph(false, true), dir, "prevyear.png") &&
       save(arrowGlyph(false, false), dir, "prevmonth.png") &&
       save(arrowGlyph(true, false), dir, "nextmonth.png") &&
       save(arrowGlyph(true, true), dir, "nextyear.png");
  return ok ? 0 : 1;
}
