/*
 * Answers questions about the date, the program's path and the screen, each of which can be
 * overridden. A getter returns its override when one is set and otherwise asks Qt or the system at
 * every call. The overrides live in one process-wide object, and setting one to nullopt restores
 * the real answer.
 */
#include "platform/system.h"

#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>

namespace platform {
namespace {

struct Overrides {
  std::optional<QDate> today;
  std::optional<QString> executablePath;
  std::optional<QSize> screenSize;
  std::optional<QSize> fullScreenClientSize;
};

Overrides& overrides() {
  static Overrides o;
  return o;
}

}  // namespace

QDate today() {
  if (overrides().today) return *overrides().today;
  return QDate::currentDate();
}
void setTodayOverride(std::optional<QDate> day) { overrides().today = day; }

QString executablePath() {
  if (overrides().executablePath) return *overrides().executablePath;
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  // Before an application object exists Qt cannot name the program, so the link under /proc is
  // resolved instead.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
void setExecutablePathOverride(std::optional<QString> path) {
  overrides().executablePath = std::move(path);
}

QSize screenSize() {
  if (overrides().screenSize) return *overrides().screenSize;
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen the result is an invalid QSize, not 0 by 0.
  return screen ? screen->size() : QSize();
}
void setScreenSizeOverride(std::optional<QSize> size) { overrides().screenSize = size; }

QSize fullScreenClientSize() {
  if (overrides().fullScreenClientSize) return *overrides().fullScreenClientSize;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QSize();
  QSize size = screen->availableGeometry().size();
  const int titleBar =
      QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight) : 0;
  // Only the height shrinks: 1920x1040 available with a 24-pixel title bar gives 1920x1016.
  size.setHeight(size.height() - titleBar);
  return size;
}
void setFullScreenClientSizeOverride(std::optional<QSize> size) {
  overrides().fullScreenClientSize = size;
}

}  // namespace platform
