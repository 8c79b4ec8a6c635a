#include "temporary_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupt_cleanup.h"

namespace {

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Eight letters or digits that another run beside this one is unlikely to pick.
std::string random_suffix(unsigned attempt) {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = (static_cast<uint64_t>(::getpid()) << 20) ^ attempt;
  }
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i, bits /= 36) suffix += kAlphabet[bits % 36];
  return suffix;
}

}  // namespace

TemporaryFile::~TemporaryFile() { remove(); }

UniqueFd TemporaryFile::create_beside(const std::string& final_path, std::optional<mode_t> mode) {
  const std::string prefix = directory_of(final_path) + ".varnak2merel-";
  // No signal between the creation and the arming of its clean-up.
  const InterruptsHeld held;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = prefix + random_suffix(attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return UniqueFd();
    }
    UniqueFd file(fd);
    path_ = candidate;
    if (!remove_on_interrupt(path_.c_str()) || (mode && ::fchmod(fd, *mode) != 0)) {
      remove();
      return UniqueFd();
    }
    return file;
  }
  return UniqueFd();
}

bool TemporaryFile::rename_to(const std::string& final_path) {
  const InterruptsHeld held;
  if (::rename(path_.c_str(), final_path.c_str()) != 0) return false;
  disarm_interrupt_cleanup();
  path_.clear();
  return true;
}

void TemporaryFile::remove() {
  if (path_.empty()) return;
  const InterruptsHeld held;
  static_cast<void>(::unlink(path_.c_str()));  // best effort: the run is failing already
  disarm_interrupt_cleanup();
  path_.clear();
}
