/* Stops the process dead at its Nth change to the files of one folder.
 *
 * Loaded with LD_PRELOAD into a program under test. Every call that changes a file in the
 * folder named by DAYLEAF_KILL_DIR (a write, a flush, a resize, a rename, a link or an
 * unlink) counts as one step; the step numbered DAYLEAF_KILL_AT is never made: the process
 * sends itself SIGKILL instead, as kill -9 would stop it. DAYLEAF_KILL_LOG names a file
 * that gets one line per step ("number kind [path]"), so that a test learns the kill points
 * of a run. The steps do not depend on the machine's speed, only on the program. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static char folder[PATH_MAX];
static size_t folderLen;
static long killAt;
static long steps;
static int ready;

static void setup(void) {
  if (ready) return;
  ready = 1;
  const char* dir = getenv("DAYLEAF_KILL_DIR");
  if (dir && realpath(dir, folder)) {
    folderLen = strlen(folder);
    folder[folderLen++] = '/';
    folder[folderLen] = 0;
  }
  const char* at = getenv("DAYLEAF_KILL_AT");
  killAt = at ? atol(at) : 0;
}

static int inFolder(const char* path) {
  if (!folderLen || !path) return 0;
  char full[PATH_MAX];
  if (path[0] == '/') {
    snprintf(full, sizeof full, "%s", path);
  } else {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    snprintf(full, sizeof full, "%s/%s", cwd, path);
  }
  return strncmp(full, folder, folderLen) == 0;
}

static int fdInFolder(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = 0;
  if (target[0] != '/') return 0; /* a pipe, a socket, an event counter */
  return inFolder(target) || (folderLen && strncmp(target, folder, folderLen - 1) == 0 &&
                              target[folderLen - 1] == 0);
}

static void step(const char* what, const char* name) {
  ++steps;
  const char* log = getenv("DAYLEAF_KILL_LOG");
  if (log) {
    FILE* f = fopen(log, "a");
    if (f) {
      fprintf(f, "%ld %s %s\n", steps, what, name ? name : "");
      fclose(f);
    }
  }
  if (killAt > 0 && steps == killAt) kill(getpid(), SIGKILL);
}

static void stepFd(const char* what, int fd) {
  setup();
  if (fdInFolder(fd)) step(what, NULL);
}

static void stepPath(const char* what, const char* path) {
  setup();
  if (inFolder(path)) step(what, path);
}

#define REAL(fn)                        \
  static __typeof__(fn)* real = NULL; \
  if (!real) real = (__typeof__(fn)*)dlsym(RTLD_NEXT, #fn)

ssize_t write(int fd, const void* buf, size_t n) {
  REAL(write);
  stepFd("write", fd);
  return real(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  REAL(pwrite);
  stepFd("pwrite", fd);
  return real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t off) {
  REAL(pwrite64);
  stepFd("pwrite", fd);
  return real(fd, buf, n, off);
}

int fsync(int fd) {
  REAL(fsync);
  stepFd("fsync", fd);
  return real(fd);
}

int fdatasync(int fd) {
  REAL(fdatasync);
  stepFd("fdatasync", fd);
  return real(fd);
}

int ftruncate(int fd, off_t size) {
  REAL(ftruncate);
  stepFd("ftruncate", fd);
  return real(fd, size);
}

int ftruncate64(int fd, off64_t size) {
  REAL(ftruncate64);
  stepFd("ftruncate", fd);
  return real(fd, size);
}

int rename(const char* from, const char* to) {
  REAL(rename);
  stepPath("rename", to);
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  stepPath("renameat", to);
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  REAL(renameat2);
  stepPath("renameat2", to);
  return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
  REAL(link);
  stepPath("link", to);
  return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  REAL(linkat);
  stepPath("linkat", to);
  return real(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  REAL(unlink);
  stepPath("unlink", path);
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  stepPath("unlinkat", path);
  return real(dir, path, flags);
}
