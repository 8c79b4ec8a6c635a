#include "output_file.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;

bool is_regular_file(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Best effort: the run is failing already, and its message names the real fault.
void remove_file(const char* path) { static_cast<void>(::unlink(path)); }

}  // namespace

OutputFile::OutputFile(const char* path)
    : path_(path), fd_(writefile(path)), regular_file_(is_regular_file(fd_.get())), buffer_(kBufferBytes) {}

OutputFile::~OutputFile() {
  if (finished_) return;
  fd_.close();
  if (regular_file_) remove_file(path_);
}

void OutputFile::write(std::string_view bytes) {
  if (bytes.size() > buffer_.size() - used_) flush();
  if (bytes.size() >= buffer_.size()) {
    // Larger than the whole buffer: straight through, without a copy.
    if (!write_all(fd_.get(), bytes.data(), bytes.size())) fail_write();
    return;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void OutputFile::flush() {
  if (used_ == 0) return;
  if (!write_all(fd_.get(), buffer_.data(), used_)) fail_write();
  used_ = 0;
}

void OutputFile::finish() {
  flush();
  // A file system may report a failed write only at the close.
  if (!fd_.close()) fail_write();
  finished_ = true;
}

void OutputFile::fail_write() const { fail_format("Cannot write to file %s\n", path_); }
