#include "output_file.h"

#include <cstring>
#include <fcntl.h>

#include "failure.h"
#include "file_helpers.h"

namespace {
constexpr size_t kBufferBytes = size_t{1} << 20;
}  // namespace

OutputFile::OutputFile(const char* path) : buffer_(kBufferBytes), path_(path) {}

void OutputFile::attach(int fd, bool start_writeback) {
  fd_ = fd;
  start_writeback_ = start_writeback;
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
  if (!write_all(fd_, data, size)) fail_write(path_);
  if (start_writeback_) {
    // A file system may write all of a new file before a rename replaces an existing one with it
    // (ext4 does, so that a crash cannot leave it empty), and the run would then wait for the
    // whole output at the end. Only a hint: it reports nothing that the writes and the close do not.
    static_cast<void>(::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(size),
                                        SYNC_FILE_RANGE_WRITE));
  }
  written_ += size;
}
