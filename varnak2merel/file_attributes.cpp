#include "file_attributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Every inode flag that chattr sets or clears on a file (s u c S i a d A j t D T m C x P F). The
// flags that only describe how the file system lays the file out (extents, inline data,
// encryption, verity) are its own, not the user's.
constexpr int kChattrFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_IMMUTABLE_FL | FS_APPEND_FL |
                             FS_NODUMP_FL | FS_NOATIME_FL | FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_DIRSYNC_FL |
                             FS_TOPDIR_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_DAX_FL | FS_PROJINHERIT_FL |
                             FS_CASEFOLD_FL;

// The names of the file's extended attributes, each followed by a NUL: 0, or the error that kept
// them from being listed. A file system without extended attributes has none.
int attribute_names(int fd, std::string& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return is_unsupported(errno) ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;  // ERANGE: the list grew meanwhile
  }
}

int attribute_value(int fd, const char* name, std::string& value) {
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

bool has_attribute(const FileAttributes& attributes, const std::string& name) {
  for (const ExtendedAttribute& attribute : attributes.extended) {
    if (attribute.name == name) return true;
  }
  return false;
}

// Sets the chattr flags to those of `wanted`, keeping the others.
int give_flags(int fd, int wanted) {
  int current = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &current) != 0) return is_unsupported(errno) ? EOPNOTSUPP : errno;
  int flags = (current & ~kChattrFlags) | (wanted & kChattrFlags);
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) return 0;
  // EINVAL: a flag this file system does not have, a feature it lacks.
  return is_unsupported(errno) || errno == EINVAL ? EOPNOTSUPP : errno;
}

}  // namespace

bool is_unsupported(int error) {
  return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool is_refusal(int error) { return error == EACCES || error == EPERM || error == EROFS || is_unsupported(error); }

int read_attributes(int fd, FileAttributes& attributes) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return errno;
  attributes = FileAttributes{status.st_uid, status.st_gid, status.st_mode & 07777, {}, std::nullopt};
  std::string names;
  if (const int error = attribute_names(fd, names); error != 0) return error;
  for (size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    std::string value;
    if (const int error = attribute_value(fd, name, value); error != 0) return error;
    attributes.extended.push_back(ExtendedAttribute{name, std::move(value)});
  }
  std::sort(attributes.extended.begin(), attributes.extended.end(),
            [](const ExtendedAttribute& a, const ExtendedAttribute& b) { return a.name < b.name; });
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    attributes.flags = flags & kChattrFlags;
  } else if (!is_unsupported(errno)) {
    return errno;
  }
  return 0;
}

// In an order that lets each step stand: the mode after the owner, whose change clears
// set-user-ID and set-group-ID, and the flags last, since some of them forbid further change.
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
  // Flags the new file took from its directory (chattr +x, +P) go as well as come.
  if (wanted.flags && wanted.flags != initial.flags) {
    if (const int error = give_flags(fd, *wanted.flags); error != 0) return error;
  }
  FileAttributes given;
  if (const int error = read_attributes(fd, given); error != 0) return error;
  return given == wanted ? 0 : EPERM;
}
