#include "output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;
constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP

// Follows the symbolic links of the path's last component to the name of the file itself, which
// may not exist yet (a link to a file still to be made). Renaming over that name replaces the
// file and keeps every link to it. None when the links go round or cannot be read.
std::optional<std::string> follow_links(const char* path) {
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
    struct stat status;
    if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<size_t>(length) == sizeof target) return std::nullopt;
    const std::string link(target, static_cast<size_t>(length));
    const size_t slash = current.rfind('/');
    current = link[0] == '/' || slash == std::string::npos ? link : current.substr(0, slash + 1) + link;
  }
  return std::nullopt;
}

}  // namespace

OutputFile::OutputFile(const char* path) : buffer_(kBufferBytes), path_(path) {
  struct stat through_links;
  const bool exists = ::stat(path, &through_links) == 0;
  if (!exists && errno != ENOENT) fail_write();
  if (exists && !S_ISREG(through_links.st_mode)) {
    // A device, a pipe or a terminal: there is nothing to replace, and it must never be removed.
    fd_ = writefile(path);
    return;
  }
  const std::optional<std::string> final_path = follow_links(path);
  if (!final_path) fail_write();
  final_path_ = *final_path;
  std::optional<mode_t> mode;
  if (exists) {
    // The name the links lead to must be the very file the path opens (not so for a file that was
    // deleted while a process held it open, as /proc/self/fd/N may show), and writable by us.
    struct stat final_status;
    if (::lstat(final_path_.c_str(), &final_status) != 0 || !S_ISREG(final_status.st_mode) ||
        final_status.st_dev != through_links.st_dev || final_status.st_ino != through_links.st_ino ||
        ::faccessat(AT_FDCWD, final_path_.c_str(), W_OK, AT_EACCESS) != 0) {
      fail_write();
    }
    mode = final_status.st_mode & 07777;
    replacing_ = true;
  }
  fd_ = temporary_.create_beside(final_path_, mode);
  if (fd_.get() < 0) fail_write();
}

void OutputFile::write(std::string_view bytes) {
  if (bytes.size() > buffer_.size() - used_) flush();
  if (bytes.size() >= buffer_.size()) {
    // Larger than the whole buffer: straight through, without a copy.
    write_through(bytes.data(), bytes.size());
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void OutputFile::flush() {
  if (used_ == 0) return;
  write_through(buffer_.data(), used_);
  used_ = 0;
}

void OutputFile::write_through(const char* data, size_t size) {
  if (!write_all(fd_.get(), data, size)) fail_write();
  if (replacing_) {
    // Have the system start writing each finished part to disk at once. A file system may write
    // all of a new file before a rename replaces an existing one with it (ext4 does, so that a
    // crash cannot leave it empty), and the run would then wait for the whole output at the end.
    // Only a hint: it reports nothing that the writes and the close do not.
    static_cast<void>(::sync_file_range(fd_.get(), static_cast<off_t>(written_), static_cast<off_t>(size),
                                        SYNC_FILE_RANGE_WRITE));
  }
  written_ += size;
}

void OutputFile::finish() {
  flush();
  // A file system may report a failed write only at the close.
  if (!fd_.close()) fail_write();
  if (!final_path_.empty() && !temporary_.rename_to(final_path_)) fail_write();
}

void OutputFile::fail_write() const { fail_format("Cannot write to file %s\n", path_); }
