#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <cerrno>

namespace platform {

QString InstanceLock::lockFilePath(const QString& name) {
  const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  QString folder = QStringLiteral("/tmp");
  if (!runtime.isEmpty() && QFileInfo(runtime).isAbsolute() && QFileInfo(runtime).isDir())
    folder = runtime;
  return folder + QLatin1Char('/') + name + QLatin1Char('-') + QString::number(::getuid()) +
         QStringLiteral(".lock");
}

InstanceLock::InstanceLock(const QString& name) : path_(lockFilePath(name)) {
  // The file may sit in the shared /tmp: never follow a planted link, and accept only a
  // file of our own, so nobody else can hold our name for us.
  const QByteArray native = path_.toLocal8Bit();
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    state_ = State::Acquired;
    return;
  }
  state_ = errno == EWOULDBLOCK ? State::HeldElsewhere : State::Failed;
  ::close(fd);
}

InstanceLock::~InstanceLock() {
  // The file stays: removing it could let a copy that opened the old file and a copy that
  // creates a new one both believe they hold the name.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
