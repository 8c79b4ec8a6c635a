#pragma once
// The extractor's output, written through one large buffer to a descriptor.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class OutputFile {
 public:
  // Allocates the buffer, before anything is opened for writing. `path` names the file in messages.
  explicit OutputFile(const char* path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes to `fd` from now on. With `start_writeback`, the system is asked to start writing each
  // finished part to disk at once.
  void attach(int fd, bool start_writeback);

  // Appends bytes; fails with "Cannot write to file <path>" when the file refuses them.
  void write(std::string_view bytes);

  // Writes what waits in the buffer, with the same failure.
  void flush();

 private:
  void write_through(const char* data, size_t size);

  std::vector<char> buffer_;
  const char* path_;
  int fd_ = -1;
  bool start_writeback_ = false;
  size_t used_ = 0;       // bytes waiting in the buffer
  uint64_t written_ = 0;  // bytes written to the file
};
