#pragma once
// Opening files, and the comparator that sorts the causal samples.

#include <cstddef>
#include <sys/stat.h>

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release();
  // Closes now and reports whether the close succeeded (a deferred write error shows here).
  bool close();

 private:
  int fd_ = -1;
};

// Opens `path` for reading, or fails with "Cannot read file <path>". Refuses what cannot be read
// more than once (a pipe, socket or terminal). `status`, when given, receives the opened file's.
UniqueFd readfile(const char* path, struct stat* status = nullptr);

// Opens `path` for writing, creating it when missing, or fails with "Cannot write to file <path>".
// An existing file is not emptied here: the caller first finds out which file it opened.
UniqueFd writefile(const char* path);

// Past a file-size limit the kernel sends SIGXFSZ, which would end the run without a word; ignored,
// the write fails with EFBIG instead and is reported as any failed write.
void ignore_file_size_signal();

// Writes all of `size` bytes, retrying short writes and waiting on a non-blocking descriptor that
// is full; false on an error.
bool write_all(int fd, const char* data, size_t size);

// Ascending order of 32-bit signed integers, for qsort; compares, so no pair overflows.
int compare_int(const void* a, const void* b);
