#include "output_target.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "failure.h"
#include "file_attributes.h"
#include "file_identity.h"
#include "output_location.h"

namespace {

// The statx attributes of the file open as `fd`; none on a kernel without statx.
std::optional<struct statx> statx_of(const char* path, int fd) {
  struct statx status;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0) return status;
  if (!is_unsupported(errno)) fail_write(path);
  return std::nullopt;
}

// A file mounted over its name, as a container's volume may be: the name cannot be renamed over.
bool is_mount_root(const char* path, int fd, const struct stat& file, const struct stat& directory) {
  const std::optional<struct statx> status = statx_of(path, fd);
  if (status && (status->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (status->stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  return file.st_dev != directory.st_dev;
}

// A directory that allows adding names but not taking any away (chattr +a), or no change at all
// (chattr +i): a temporary file there could be neither renamed into place nor removed.
bool forbids_rename(const char* path, int directory) {
  const std::optional<struct statx> status = statx_of(path, directory);
  return status && (status->stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

// The directory of the process's own descriptors, under the names a path may reach it by.
bool is_own_descriptor_directory(int directory) {
  struct stat status;
  if (::fstat(directory, &status) != 0) return false;
  for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    struct stat own_status;
    if (::stat(own, &own_status) == 0 && same_file(own_status, status)) return true;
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

UniqueFd open_for_writing(int directory, const std::string& name, int flags) {
  int fd;
  do {
    fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// A path that names one of the caller's descriptors is the caller's own output, such as a log it
// appends to or a socket: it is written through a duplicate, where the caller's offset stands and
// with its flags, never reopened or emptied. A name the kernel's lookup did not find (a closed
// descriptor, a number written with a leading zero) is none. The program's own descriptors are all
// close-on-exec, so one without that flag came from the caller; one that is an input is refused as
// such, even where it could not be written anyway.
OutputTarget callers_descriptor(const char* path, const std::string& name, const std::optional<struct stat>& reached,
                                const InputGuard& guard) {
  const std::optional<int> number = descriptor_number(name);
  if (!reached || !number) fail_write(path);
  const int descriptor_flags = ::fcntl(*number, F_GETFD);
  if (descriptor_flags < 0 || (descriptor_flags & FD_CLOEXEC) != 0) fail_write(path);
  guard.refuse_input(*reached);
  const int status_flags = ::fcntl(*number, F_GETFL);
  if (status_flags < 0 || (status_flags & O_ACCMODE) == O_RDONLY) fail_write(path);
  OutputTarget target;
  target.file = UniqueFd(::fcntl(*number, F_DUPFD_CLOEXEC, 0));
  struct stat status;
  if (target.file.get() < 0 || ::fstat(target.file.get(), &status) != 0) fail_write(path);
  guard.refuse_input(status);
  if (!same_file(status, *reached)) fail_write(path);
  return target;
}

// Anything else that is not a regular file at a name of its own (a device, a pipe, a directory,
// which then fails to open, another process's descriptor) is opened by its path, as a plain write
// opens it, and emptied only once it is known to be the file the lookup reached and no input.
OutputTarget opened_by_path(const char* path, const std::optional<struct stat>& reached, const InputGuard& guard) {
  OutputTarget target;
  target.file = writefile(path);
  struct stat opened;
  if (::fstat(target.file.get(), &opened) != 0) fail_write(path);
  guard.refuse_input(opened);
  if (!reached || !same_file(opened, *reached)) fail_write(path);
  target.empty_first = S_ISREG(opened.st_mode) && opened.st_size > 0;
  return target;
}

// Writing in place needs a second descriptor of the file, taken before anything is emptied.
void take_spare(const char* path, OutputTarget& target) {
  target.spare = UniqueFd(::fcntl(target.file.get(), F_DUPFD_CLOEXEC, 0));
  if (target.spare.get() < 0) fail_write(path);
}

// The existing regular file at the final name, opened for writing as a plain write opens it,
// O_CREAT included, so that the kernel refuses what it refuses a plain write (fs.protected_regular
// in a sticky directory); it is not emptied yet. It is replaced where a new file can stand for it
// in every respect, and written in place where the directory or the file system refuses that.
OutputTarget existing_file(const char* path, OutputLocation location, const InputGuard& guard) {
  OutputTarget target;
  target.way = OutputWay::in_place;
  target.file = open_for_writing(location.directory.get(), location.name, 0);
  struct stat status;
  struct stat directory_status;
  if (target.file.get() < 0 || ::fstat(target.file.get(), &status) != 0 ||
      ::fstat(location.directory.get(), &directory_status) != 0) {
    fail_write(path);
  }
  guard.refuse_input(status);
  if (!same_file(status, location.entry)) fail_write(path);
  if (status.st_nlink == 1 && !is_mount_root(path, target.file.get(), status, directory_status) &&
      !forbids_rename(path, location.directory.get())) {
    // Whether the directory allows the new file, and the new file can be given all that this one
    // has, only making it tells.
    FileAttributes copied;
    int error = read_attributes(target.file.get(), copied);
    if (error == 0) {
      UniqueFd made = target.temporary.create(location.directory.get(), &copied, error);
      if (made.get() >= 0) {
        target.way = OutputWay::replace;
        target.replaces_existing = true;
        target.file = std::move(made);
      }
    }
    // Out of descriptors, space or memory, the existing file would fare no better, and it must
    // then be kept as it is.
    if (error != 0 && !is_refusal(error)) fail_write(path);
  }
  if (target.way == OutputWay::in_place) take_spare(path, target);
  target.directory = std::move(location.directory);
  target.name = std::move(location.name);
  return target;
}

// A name yet to be made: renamed into place once complete, or, where the directory allows no
// rename, created at once and written in place. There nothing that was made can be removed, so
// every descriptor is taken before the file is made, and a name taken meanwhile is not opened.
OutputTarget new_file(const char* path, OutputLocation location) {
  OutputTarget target;
  if (forbids_rename(path, location.directory.get())) {
    target.way = OutputWay::in_place;
    target.spare = UniqueFd(::fcntl(location.directory.get(), F_DUPFD_CLOEXEC, 0));  // held for the file's spare
    if (target.spare.get() < 0) fail_write(path);
    target.file = open_for_writing(location.directory.get(), location.name, O_EXCL);
    if (target.file.get() < 0 || ::dup3(target.file.get(), target.spare.get(), O_CLOEXEC) < 0) fail_write(path);
  } else {
    target.way = OutputWay::replace;
    int error = 0;
    target.file = target.temporary.create(location.directory.get(), nullptr, error);
    if (target.file.get() < 0) fail_write(path);
  }
  target.directory = std::move(location.directory);
  target.name = std::move(location.name);
  return target;
}

}  // namespace

OutputTarget resolve_output(const char* path, const InputGuard& guard) {
  if (*path == '\0') fail_write(path);
  const std::optional<struct stat> reached = look_up_output(path);
  OutputLocation location = locate_output(path, reached);
  if (location.kind == OutputLocation::Kind::procfs && is_own_descriptor_directory(location.directory.get())) {
    return callers_descriptor(path, location.name, reached, guard);
  }
  // However the path reaches an input, it is named as one before anything else is said of it.
  if (reached) guard.refuse_input(*reached);
  if (location.kind == OutputLocation::Kind::missing) return new_file(path, std::move(location));
  if (location.kind == OutputLocation::Kind::entry && S_ISREG(location.entry.st_mode)) {
    return existing_file(path, std::move(location), guard);
  }
  return opened_by_path(path, reached, guard);
}
