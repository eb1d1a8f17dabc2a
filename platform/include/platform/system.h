#pragma once
// The few facts about the machine that the diary reads: today's date, where the program
// lives and how large the screen is. Each has an override so tests can fix it.
#include <QDate>
#include <QSize>
#include <QString>
#include <optional>

namespace platform {

// Today's date (the system clock's local date unless overridden).
QDate today();
void setTodayOverride(std::optional<QDate> day);

// Full path of the running executable.
QString executablePath();
void setExecutablePathOverride(std::optional<QString> path);

// Size of the primary screen in pixels.
QSize screenSize();
void setScreenSizeOverride(std::optional<QSize> size);

// Client area of a full-screen window: the screen less the task bars and a title bar.
QSize fullScreenClientSize();
void setFullScreenClientSizeOverride(std::optional<QSize> size);

}  // namespace platform
