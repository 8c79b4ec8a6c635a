#include "temporary_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>

#include "signal_cleanup.h"

namespace {

// Eight letters or digits that another run beside this one is unlikely to pick.
std::string random_name(unsigned attempt) {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = (static_cast<uint64_t>(::getpid()) << 20) ^ attempt;
  }
  constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".varnak2merel-";
  for (int i = 0; i < 8; ++i, bits /= 36) name += kAlphabet[bits % 36];
  return name;
}

}  // namespace

TemporaryFile::~TemporaryFile() { remove(); }

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : directory_(other.directory_), name_(std::exchange(other.name_, std::string())) {}

UniqueFd TemporaryFile::create(int directory, const FileAttributes* copied, int& error) {
  // A file that will replace another is private until it has that file's mode.
  const mode_t mode = copied != nullptr ? 0600 : 0666;
  error = EEXIST;  // should every name be taken
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = random_name(attempt);
    UniqueFd file;
    {
      // No signal between the creation and the arming of its clean-up.
      const SignalsHeld held;
      const int fd = ::openat(directory, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0) {
        if (errno == EEXIST || errno == EINTR) continue;
        error = errno;
        return UniqueFd();
      }
      file = UniqueFd(fd);
      directory_ = directory;
      name_ = candidate;
      remove_on_signal(directory_, name_.c_str());
    }
    if (copied != nullptr) {
      error = give_attributes(file.get(), *copied);
      if (error != 0) {
        remove();
        return UniqueFd();
      }
    }
    error = 0;
    return file;
  }
  return UniqueFd();
}

bool TemporaryFile::rename_to_for_good(const std::string& name) {
  hold_signals_until_exit();
  if (::renameat(directory_, name_.c_str(), directory_, name.c_str()) != 0) return false;
  disarm_signal_cleanup();
  name_.clear();
  return true;
}

void TemporaryFile::remove() {
  if (name_.empty()) return;
  const SignalsHeld held;
  static_cast<void>(::unlinkat(directory_, name_.c_str(), 0));  // best effort: the run is failing already
  disarm_signal_cleanup();
  name_.clear();
}
