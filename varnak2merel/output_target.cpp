#include "output_target.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

#include "failure.h"
#include "file_identity.h"

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

// "a/b/c" gives "a/b" and "c"; "/c" gives "/" and "c"; "c" gives "." and "c".
std::pair<std::string, std::string> split_last(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Under /proc a name stands for a descriptor (/proc/self/fd/N, which /dev/stdout leads to) or for
// a file of the kernel, never for a file that a rename could replace.
bool on_proc(int directory) {
  struct statfs file_system;
  return ::fstatfs(directory, &file_system) == 0 && file_system.f_type == PROC_SUPER_MAGIC;
}

// A file mounted over its name, as a container's volume may be: the name cannot be renamed over.
bool is_mount_root(int fd, const struct stat& file, const struct stat& directory) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
      (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  return file.st_dev != directory.st_dev;
}

// The names of the file's extended attributes, each followed by a NUL: 0, or the error that kept
// them from being listed. A file system without extended attributes has none.
int attribute_names(int fd, std::string& names) {
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : errno;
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

// A directory that allows adding names but not taking any away (chattr +a), or no change at all
// (chattr +i): a temporary file there could be neither renamed into place nor removed.
bool forbids_rename(int directory) {
  struct statx status;
  constexpr uint64_t kFlags = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return ::statx(directory, "", AT_EMPTY_PATH, 0, &status) == 0 && (status.stx_attributes & kFlags) != 0;
}

// The directory of the process's own descriptors, under the names a path may reach it by.
bool is_own_descriptor_directory(int directory) {
  struct stat status;
  if (::fstat(directory, &status) != 0) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat own_status;
    if (::stat(own, &own_status) == 0 && FileIdentity::of(own_status) == FileIdentity::of(status)) return true;
  }
  return false;
}

// A descriptor number as a name under /proc/self/fd: digits only.
std::optional<int> descriptor_number(const std::string& name) {
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoi(name);
}

// A path that names one of the caller's descriptors is the caller's own output, such as a log it
// appends to or a socket: it is written through a duplicate, where the caller's offset stands and
// with its flags, never reopened or emptied. The program's own descriptors are all close-on-exec,
// so one without that flag came from the caller.
OutputTarget callers_descriptor(const char* path, const std::string& name, const InputGuard& guard) {
  const std::optional<int> number = descriptor_number(name);
  if (!number) fail_write(path);
  const int descriptor_flags = ::fcntl(*number, F_GETFD);
  if (descriptor_flags < 0 || (descriptor_flags & FD_CLOEXEC) != 0) fail_write(path);
  const int status_flags = ::fcntl(*number, F_GETFL);
  if (status_flags < 0 || (status_flags & O_ACCMODE) == O_RDONLY) fail_write(path);
  OutputTarget target;
  target.file = UniqueFd(::fcntl(*number, F_DUPFD_CLOEXEC, 0));
  struct stat status;
  if (target.file.get() < 0 || ::fstat(target.file.get(), &status) != 0) fail_write(path);
  guard.refuse_input(status);
  return target;
}

// Anything else that is not a regular file at a name of its own (a device, a pipe, a directory,
// which then fails to open, another process's descriptor) is opened by its path, as a plain write
// opens it, and emptied only once it is known not to be an input. `named` is what the path led to
// before it was opened, when it led anywhere: judged first, so that an input that cannot be opened
// for writing is still refused as an input.
OutputTarget opened_by_path(const char* path, const struct stat* named, const InputGuard& guard) {
  if (named != nullptr) guard.refuse_input(*named);
  OutputTarget target;
  target.file = writefile(path);
  struct stat opened;
  if (::fstat(target.file.get(), &opened) != 0) fail_write(path);
  guard.refuse_input(opened);
  target.empty_first = S_ISREG(opened.st_mode) && opened.st_size > 0;
  return target;
}

// The file at `name`, opened for writing as a plain write opens it, O_CREAT included, so that the
// kernel refuses what it refuses a plain write (fs.protected_regular in a sticky directory); it is
// not emptied yet. With `may_replace`, an existing file is replaced where a new one can stand for it.
OutputTarget file_at_name(const char* path, UniqueFd directory, std::string name, bool may_replace,
                          const InputGuard& guard) {
  int fd;
  do {
    fd = ::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  UniqueFd file(fd);
  struct stat status;
  struct stat directory_status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fstat(directory.get(), &directory_status) != 0) {
    fail_write(path);
  }
  guard.refuse_input(status);
  OutputTarget target;
  target.way = OutputWay::in_place;
  if (may_replace && status.st_nlink == 1 && !is_mount_root(fd, status, directory_status) &&
      !forbids_rename(directory.get())) {
    // Whether the directory allows the rename, and the new file can be given all that this one
    // has, only making the new file tells.
    FileAttributes copied;
    const int error = read_attributes(fd, copied);
    if (error == 0) {
      target.way = OutputWay::replace;
      target.copied = std::move(copied);
    } else if (!is_refusal(error)) {
      fail_write(path);
    }
  }
  target.directory = std::move(directory);
  target.name = std::move(name);
  target.file = std::move(file);
  return target;
}

// A name yet to be made: renamed into place once complete, or, where the directory allows no
// rename, created at once and written in place.
OutputTarget new_file(const char* path, UniqueFd directory, std::string name, const InputGuard& guard) {
  if (forbids_rename(directory.get())) {
    return file_at_name(path, std::move(directory), std::move(name), false, guard);
  }
  OutputTarget target;
  target.way = OutputWay::replace;
  target.directory = std::move(directory);
  target.name = std::move(name);
  return target;
}

}  // namespace

bool is_refusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP;
}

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
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) attributes.flags = flags & FS_FL_USER_VISIBLE;
  return 0;
}

OutputTarget resolve_output(const char* path, const InputGuard& guard) {
  if (*path == '\0') fail_write(path);
  // Where the kernel gives up on the path in one lookup, a plain write fails; the steps below,
  // which follow one link at a time, would otherwise go further.
  struct stat whole;
  const bool reached = ::stat(path, &whole) == 0;
  if (!reached && errno == ELOOP) fail_write(path);
  const struct stat* named = reached ? &whole : nullptr;
  std::string current = path;
  UniqueFd base;  // the directory of the last link followed, which a relative target starts from
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    auto [directory_part, name] = split_last(current);
    if (name.empty()) return opened_by_path(path, named, guard);  // a path that ends in '/' names no file to write
    UniqueFd directory(::openat(base.get() < 0 ? AT_FDCWD : base.get(), directory_part.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) fail_write(path);
    if (on_proc(directory.get())) {
      if (is_own_descriptor_directory(directory.get())) return callers_descriptor(path, name, guard);
      return opened_by_path(path, named, guard);
    }
    struct stat entry;
    if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail_write(path);
      return new_file(path, std::move(directory), std::move(name), guard);
    }
    if (S_ISREG(entry.st_mode)) {
      // Refused before it is opened, so that an input that cannot be written is still named as one.
      guard.refuse_input(entry);
      return file_at_name(path, std::move(directory), std::move(name), true, guard);
    }
    if (!S_ISLNK(entry.st_mode)) return opened_by_path(path, named, guard);
    char link[PATH_MAX];  // a link's target is shorter than PATH_MAX
    const ssize_t length = ::readlinkat(directory.get(), name.c_str(), link, sizeof link);
    if (length <= 0) fail_write(path);
    current.assign(link, static_cast<size_t>(length));
    base = std::move(directory);
  }
  fail_write(path);
}
