#include "file_helpers.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { close(); }

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

bool UniqueFd::close() {
  if (fd_ < 0) return true;
  const int fd = release();
  return ::close(fd) == 0;
}

namespace {
[[noreturn]] void fail_single_read(const char* path) {
  fail_format("Input file %s cannot be read more than once (a pipe, socket or terminal): give a regular file\n",
              path);
}

bool wait_until_writable(int fd) {
  pollfd ready = {fd, POLLOUT, 0};
  int got;
  do {
    got = ::poll(&ready, 1, -1);
  } while (got < 0 && errno == EINTR);
  return got > 0;
}
}  // namespace

UniqueFd readfile(const char* path, struct stat* status) {
  int fd;
  // Non-blocking, so that a FIFO without a writer cannot hold the run at its opening.
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A socket cannot be opened at all; say why rather than only that it failed.
    struct stat named;
    if (errno == ENXIO && ::stat(path, &named) == 0 && S_ISSOCK(named.st_mode)) fail_single_read(path);
    fail_read(path);
  }
  UniqueFd file(fd);
  struct stat opened;
  if (::fstat(fd, &opened) != 0) fail_read(path);
  // Every input is read in several passes; what a pipe or a terminal gave once it cannot give again.
  if (S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode) || ::lseek(fd, 0, SEEK_CUR) < 0) fail_single_read(path);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail_read(path);
  if (status != nullptr) *status = opened;
  return file;
}

UniqueFd writefile(const char* path) {
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail_write(path);
  return UniqueFd(fd);
}

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor the caller made non-blocking (a pipe to a slow reader): wait until it can take
      // more, leaving its flags, which the caller shares, as they are.
      if (errno == EAGAIN && wait_until_writable(fd)) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

int compare_int(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  return (x > y) - (x < y);
}
