#pragma once
// Reads a text file in pieces exactly as the C library's fgets with a limit of 20,000,000 would:
// a piece is the text up to and including the next newline, but never more than 19,999,999
// characters, so a longer line arrives as several pieces. Reading goes through large read()
// blocks; a piece is handed out as a view into the block, with no copy in the common case.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_helpers.h"

inline constexpr size_t kMaxPieceChars = 19'999'999;

struct LineView {
  const char* data = nullptr;
  size_t size = 0;  // bytes of the piece, its newline included when it has one
};

class LineReader {
 public:
  explicit LineReader(const char* path);  // opens as readfile does

  // The next piece, valid until the next call; false at the end of the file or on a read error.
  bool next(LineView& piece);

  // Makes at least `size` unread bytes (size <= kMaxPieceChars) available at `data`, without
  // taking them; false when the file ends first.
  bool peek(size_t size, const char*& data);

  // Takes the next `size` bytes as a piece, after a peek has shown they form one.
  void take(size_t size) {
    piece_offset_ = block_offset_ + begin_;
    begin_ += size;
  }

  // Byte offset in the file of the piece last returned.
  uint64_t piece_offset() const { return piece_offset_; }

  // Byte offset in the file just past the last piece taken.
  uint64_t position() const { return block_offset_ + begin_; }

  // Moves forward to byte `offset` of the file; the next piece starts there. `expected_size`, when
  // not 0, bounds the first read after a jump: a reader that hops from line to line reads little
  // more than the lines it wants. False, with nothing changed, when the file cannot jump (a pipe).
  bool seek(uint64_t offset, size_t expected_size = 0);

  const char* path() const { return path_; }

 private:
  bool fill();  // reads more bytes after end_; false when none came

  const char* path_;
  UniqueFd fd_;
  std::vector<char> block_;
  size_t begin_ = 0;           // first unread byte in block_
  size_t end_ = 0;             // one past the last valid byte in block_
  uint64_t block_offset_ = 0;  // file offset of block_[0]
  uint64_t piece_offset_ = 0;
  size_t read_limit_ = 0;      // when not 0, the most the next read may take
  bool at_end_ = false;
  bool seekable_;
};
