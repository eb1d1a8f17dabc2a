#pragma once
// A private X server for the tests that need a real display. It picks a free display and
// names it (-displayfd), so parallel runs never meet on one display.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

class PrivateDisplay {
 public:
  ~PrivateDisplay() {
    server_.kill();
    server_.waitForFinished(5000);
  }

  // Starts Xvfb with one screen of the given size ("800x600x24"); answers why it could not,
  // or an empty text. environment() then reaches the display as the user's programs would,
  // with `home` and `runtime` as their private HOME and XDG_RUNTIME_DIR and no session bus.
  QString start(const QString& screen, const QString& home, const QString& runtime) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) return QStringLiteral("Xvfb is needed (package xvfb)");
    server_.setProgram(xvfb);
    server_.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen});
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start();
    if (!server_.waitForStarted(10000)) return QStringLiteral("Xvfb does not start");
    QByteArray number;
    QDeadlineTimer deadline(20000);
    while (!number.endsWith('\n') && !deadline.hasExpired() &&
           server_.state() == QProcess::Running) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput();
    }
    if (!number.endsWith('\n'))
      return QStringLiteral("Xvfb names no display: ") +
             QString::fromLocal8Bit(server_.readAllStandardError());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("DISPLAY", QStringLiteral(":%1").arg(QString::fromLatin1(number.trimmed())));
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("HOME", home);
    env_.insert("XDG_RUNTIME_DIR", runtime);
    // The private display has no session bus; the developer's own must not be reached.
    env_.insert("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    return {};
  }

  QProcessEnvironment environment() const { return env_; }

 private:
  QProcess server_;
  QProcessEnvironment env_;
};
