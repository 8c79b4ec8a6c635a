#include "output_location.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

#include "failure.h"
#include "file_identity.h"

namespace {

// The kernel's limit on the links of one lookup; the steps below take no more.
constexpr int kMaxLinkHops = 40;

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

UniqueFd open_path(int directory, const char* path, int flags) {
  int fd;
  do {
    fd = ::openat(directory, path, O_PATH | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// The target of the link `name` in `directory`, open as `link`. The kernel follows it first from
// the same directory, so that it decides, as in its own lookup, whether this user may follow it;
// only finding nothing at its end is an answer here.
std::string follow_link(const char* path, int directory, const std::string& name, int link) {
  if (open_path(directory, name.c_str(), 0).get() < 0 && errno != ENOENT) fail_write(path);
  char target[PATH_MAX];
  const ssize_t length = ::readlinkat(link, "", target, sizeof target);
  if (length <= 0 || length == static_cast<ssize_t>(sizeof target)) fail_write(path);
  return std::string(target, static_cast<size_t>(length));
}

}  // namespace

std::optional<struct stat> look_up_output(const char* path) {
  const UniqueFd reached = open_path(AT_FDCWD, path, 0);
  struct stat status;
  if (reached.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail_write(path);
  }
  if (::fstat(reached.get(), &status) != 0) fail_write(path);
  return status;
}

OutputLocation locate_output(const char* path, const std::optional<struct stat>& reached) {
  OutputLocation location;
  std::string current = path;
  UniqueFd base;  // the directory of the last link followed, which a relative target starts from
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    auto [directory_part, name] = split_last(current);
    if (name.empty()) return location;  // no_name
    // The directories on the way are the kernel's to follow.
    location.directory = open_path(base.get() < 0 ? AT_FDCWD : base.get(), directory_part.c_str(), O_DIRECTORY);
    if (location.directory.get() < 0) fail_write(path);
    location.name = std::move(name);
    if (on_proc(location.directory.get())) {
      location.kind = OutputLocation::Kind::procfs;
      return location;
    }
    const UniqueFd entry = open_path(location.directory.get(), location.name.c_str(), O_NOFOLLOW);
    if (entry.get() < 0) {
      if (errno != ENOENT) fail_write(path);
      // A file the lookup found must still be there; a name it found empty must still be empty.
      if (reached) fail_write(path);
      location.kind = OutputLocation::Kind::missing;
      return location;
    }
    if (::fstat(entry.get(), &location.entry) != 0) fail_write(path);
    if (!S_ISLNK(location.entry.st_mode)) {
      if (!reached || !same_file(location.entry, *reached)) fail_write(path);
      location.kind = OutputLocation::Kind::entry;
      return location;
    }
    current = follow_link(path, location.directory.get(), location.name, entry.get());
    base = std::move(location.directory);
  }
  fail_write(path);
}
