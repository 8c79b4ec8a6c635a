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

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

// "a/b/c" gives "a/b" and "c"; "/c" gives "/" and "c"; "c" gives "." and "c".
std::pair<std::string, std::string> split_last(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Under /proc a name stands for a descriptor (/proc/self/fd/N, which /dev/stdout leads to) or for
// a file of the kernel: either is written as it is named.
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

// The names of the file's extended attributes, each followed by a NUL; none when they cannot be
// listed. A file system without extended attributes has none.
std::optional<std::string> attribute_names(int fd) {
  std::string names;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? std::optional<std::string>(std::string()) : std::nullopt;
    names.resize(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return names;
    }
    if (errno != ERANGE) return std::nullopt;  // ERANGE: the list grew meanwhile
  }
}

std::optional<std::string> attribute_value(int fd, const char* name) {
  std::string value;
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
}

OutputTarget existing_file(const char* path, UniqueFd directory, std::string name) {
  int fd;
  do {
    fd = ::openat(directory.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  UniqueFd file(fd);
  struct stat status;
  struct stat directory_status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fstat(directory.get(), &directory_status) != 0) {
    fail_write(path);
  }
  OutputTarget target;
  target.way = OutputWay::in_place;
  if (status.st_nlink == 1 && !is_mount_root(fd, status, directory_status)) {
    // Whether the directory allows the rename, and the new file can be given all that this one
    // has, only making the new file tells.
    target.copied = read_attributes(fd);
    if (target.copied) target.way = OutputWay::replace;
  }
  target.directory = std::move(directory);
  target.name = std::move(name);
  target.existing = std::move(file);
  return target;
}

}  // namespace

std::optional<FileAttributes> read_attributes(int fd) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  FileAttributes attributes{status.st_uid, status.st_gid, status.st_mode & 07777, {}, std::nullopt};
  const std::optional<std::string> names = attribute_names(fd);
  if (!names) return std::nullopt;
  for (size_t at = 0; at < names->size(); at += std::strlen(names->c_str() + at) + 1) {
    const char* name = names->c_str() + at;
    std::optional<std::string> value = attribute_value(fd, name);
    if (!value) return std::nullopt;
    attributes.extended.push_back(ExtendedAttribute{name, std::move(*value)});
  }
  std::sort(attributes.extended.begin(), attributes.extended.end(),
            [](const ExtendedAttribute& a, const ExtendedAttribute& b) { return a.name < b.name; });
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) attributes.flags = flags & FS_FL_USER_VISIBLE;
  return attributes;
}

OutputTarget resolve_output(const char* path) {
  if (*path == '\0') fail_write(path);
  OutputTarget direct;
  std::string current = path;
  UniqueFd base;  // the directory of the last link followed, which a relative target starts from
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    auto [directory_part, name] = split_last(current);
    if (name.empty()) return direct;  // a path that ends in '/' names no file to write
    UniqueFd directory(::openat(base.get() < 0 ? AT_FDCWD : base.get(), directory_part.c_str(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) fail_write(path);
    if (on_proc(directory.get())) return direct;
    struct stat entry;
    if (::fstatat(directory.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) fail_write(path);
      OutputTarget created;
      created.way = OutputWay::replace;
      created.directory = std::move(directory);
      created.name = std::move(name);
      return created;
    }
    if (S_ISREG(entry.st_mode)) return existing_file(path, std::move(directory), std::move(name));
    if (!S_ISLNK(entry.st_mode)) return direct;  // a device, a pipe, a directory (which then fails to open)
    char link[PATH_MAX];  // a link's target is shorter than PATH_MAX
    const ssize_t length = ::readlinkat(directory.get(), name.c_str(), link, sizeof link);
    if (length <= 0) fail_write(path);
    current.assign(link, static_cast<size_t>(length));
    base = std::move(directory);
  }
  fail_write(path);
}
