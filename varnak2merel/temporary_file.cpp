#include "temporary_file.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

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

bool has_attribute(const FileAttributes& attributes, const std::string& name) {
  for (const ExtendedAttribute& attribute : attributes.extended) {
    if (attribute.name == name) return true;
  }
  return false;
}

// Sets the inode flags (chattr) that a user may change to those of `wanted`, keeping the others.
int give_flags(int fd, int wanted) {
  int current = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &current) != 0) return EOPNOTSUPP;
  int flags = (current & ~FS_FL_USER_MODIFIABLE) | (wanted & FS_FL_USER_MODIFIABLE);
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) return 0;
  // A flag this file system does not have is a feature it lacks.
  return errno == ENOTTY || errno == EINVAL ? EOPNOTSUPP : errno;
}

// Gives the new file the owner, group, extended attributes, mode and inode flags of `wanted`, in
// an order that lets each step stand: the mode after the owner, whose change clears set-user-ID
// and set-group-ID. 0 only when the file then has exactly those attributes; otherwise the error
// that stopped it, and EPERM when the file system did not keep what it was given.
int give_attributes(int fd, const FileAttributes& wanted) {
  FileAttributes initial;
  if (const int error = read_attributes(fd, initial); error != 0) return error;
  if ((initial.owner != wanted.owner || initial.group != wanted.group) &&
      ::fchown(fd, wanted.owner, wanted.group) != 0) {
    return errno;
  }
  // What the new file got by itself, such as its directory's default ACL, goes.
  for (const ExtendedAttribute& attribute : initial.extended) {
    if (!has_attribute(wanted, attribute.name) && ::fremovexattr(fd, attribute.name.c_str()) != 0) return errno;
  }
  for (const ExtendedAttribute& attribute : wanted.extended) {
    if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) != 0) {
      return errno;
    }
  }
  if (::fchmod(fd, wanted.mode) != 0) return errno;
  if (wanted.flags && wanted.flags != initial.flags) {
    if (const int error = give_flags(fd, *wanted.flags); error != 0) return error;
  }
  FileAttributes given;
  if (const int error = read_attributes(fd, given); error != 0) return error;
  return given == wanted ? 0 : EPERM;
}

}  // namespace

TemporaryFile::~TemporaryFile() { remove(); }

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
