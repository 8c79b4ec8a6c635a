// Preloaded into a program under test, this library makes the reads of one file fail with EIO
// from a given byte offset on, as a failing disk would. Its settings come from the environment:
//   READ_FAULT_PATH    the file, by its absolute path
//   READ_FAULT_OFFSET  the first byte that cannot be read (reads before it are cut short there)
//   READ_FAULT_AFTER   how many times the file must first have been read to its end (default 0),
//                      so that a fault can wait for a later pass over the same file
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Settings {
  char path[PATH_MAX] = {};
  long long offset = 0;
  long long after = 0;
  bool active = false;
};

const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    const char* path = std::getenv("READ_FAULT_PATH");
    const char* offset = std::getenv("READ_FAULT_OFFSET");
    const char* after = std::getenv("READ_FAULT_AFTER");
    if (path == nullptr || offset == nullptr || realpath(path, s.path) == nullptr) return s;
    s.offset = std::atoll(offset);
    s.after = after != nullptr ? std::atoll(after) : 0;
    s.active = true;
    return s;
  }();
  return loaded;
}

long long ends_seen = 0;  // reads of the file that returned its end

bool is_target(int fd) {
  if (!settings().active) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return false;
  target[length] = '\0';
  return std::strcmp(target, settings().path) == 0;
}

// Applies the fault to a read of `count` bytes at `offset`: false when the read must fail,
// otherwise `count` may be cut short so that the next read meets the faulty byte.
bool allow(long long offset, size_t& count) {
  if (ends_seen < settings().after) return true;
  if (offset >= settings().offset) return false;
  if (offset + static_cast<long long>(count) > settings().offset) count = static_cast<size_t>(settings().offset - offset);
  return true;
}

template <typename Real>
Real next_symbol(const char* name) {
  return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

ssize_t note_end(ssize_t got) {
  if (got == 0) ++ends_seen;
  return got;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  using Real = ssize_t (*)(int, void*, size_t);
  static const Real real = next_symbol<Real>("read");
  if (!is_target(fd)) return real(fd, buffer, count);
  if (!allow(lseek(fd, 0, SEEK_CUR), count)) {
    errno = EIO;
    return -1;
  }
  return note_end(real(fd, buffer, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  using Real = ssize_t (*)(int, void*, size_t, off_t);
  static const Real real = next_symbol<Real>("pread");
  if (!is_target(fd)) return real(fd, buffer, count, offset);
  if (!allow(offset, count)) {
    errno = EIO;
    return -1;
  }
  return note_end(real(fd, buffer, count, offset));
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return pread(fd, buffer, count, static_cast<off_t>(offset));
}

}  // extern "C"
