#pragma once
// A name that only one running process can hold at a time. It is an exclusive flock() on
// a per-user lock file: the kernel drops the lock when the holder's last descriptor closes,
// which happens at any end of the process, a crash or kill -9 included, so a dead copy never
// keeps the name. Taking the lock is one non-blocking system call, so of two copies that
// start together exactly one gets it.
#include <QString>

namespace platform {

class InstanceLock {
 public:
  enum class State {
    Acquired,       // this object holds the name
    HeldElsewhere,  // another holder has it
    Failed,         // the lock file could not be used
  };

  // Tries to take the name at once; never waits.
  explicit InstanceLock(const QString& name);
  ~InstanceLock();  // releases the name when held
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  const QString& path() const { return path_; }

  // The lock file for a name: "<name>-<uid>.lock" in $XDG_RUNTIME_DIR when that names a
  // folder, otherwise in /tmp.
  static QString lockFilePath(const QString& name);

 private:
  QString path_;
  int fd_ = -1;
  State state_ = State::Failed;
};

}  // namespace platform
