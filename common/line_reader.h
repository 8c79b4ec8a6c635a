#pragma once
// Reads a text file in pieces exactly as the C library's fgets with a limit of 20,000,000 would:
// a piece is the text up to and including the next newline, but never more than 19,999,999
// characters, so a longer line arrives as several pieces. Reading goes through large read()
// blocks; a piece is handed out as a view into the block, with no copy in the common case.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_helpers.h"
#include "input_file.h"

inline constexpr size_t kMaxPieceChars = 19'999'999;

struct LineView {
  const char* data = nullptr;
  size_t size = 0;  // bytes of the piece, its newline included when it has one
};

// No valid input holds a NUL byte, but a crash can leave blocks of them in a file. The passes that
// see every byte of a file refuse them; the readers that jump to lines already checked pass them.
enum class NulBytes { kPassed, kRefused };

class LineReader {
 public:
  // Opens `file` for one pass; `file` must outlive the reader.
  explicit LineReader(InputFile& file, NulBytes nul_bytes = NulBytes::kPassed);

  // The next piece, valid until the next call; false at the end of the file. A failed read ends
  // the run with "Cannot read file <path>", and so does a NUL byte when they are refused.
  bool next(LineView& piece);

  // Makes at least `size` unread bytes (size <= kMaxPieceChars) available at `data`, without
  // taking them; false when the file ends first.
  bool peek(size_t size, const char*& data);

  // Takes the next `size` bytes as a piece, after a peek has shown they form one.
  void take(size_t size) {
    piece_offset_ = block_offset_ + begin_;
    count_line(block_.data() + begin_, size);
    begin_ += size;
  }

  // Byte offset in the file of the piece last returned.
  uint64_t piece_offset() const { return piece_offset_; }

  // Byte offset in the file just past the last piece taken.
  uint64_t position() const { return block_offset_ + begin_; }

  // Moves forward to byte `offset` of the file; the next piece starts there. `expected_size`, when
  // not 0, bounds the first read after a jump: a reader that hops from line to line reads little
  // more than the lines it wants.
  void seek(uint64_t offset, size_t expected_size = 0);

  const char* path() const { return file_.path(); }

  // Ends the pass: fails with "Input file <path> changed while being read" when the file no longer
  // has the size and modification time it had when first opened.
  void finish() const { file_.check_unchanged(fd_.get()); }

 private:
  bool fill();  // reads more bytes after end_; false at the end of the file
  void count_line(const char* piece, size_t size) {
    piece_line_ = ended_lines_ + 1;
    if (piece[size - 1] == '\n') ++ended_lines_;
  }

  const InputFile& file_;
  UniqueFd fd_;
  std::vector<char> block_;
  size_t begin_ = 0;           // first unread byte in block_
  size_t end_ = 0;             // one past the last valid byte in block_
  uint64_t block_offset_ = 0;  // file offset of block_[0]
  uint64_t piece_offset_ = 0;
  size_t read_limit_ = 0;      // when not 0, the most the next read may take
  int64_t ended_lines_ = 0;    // pieces so far that ended with a newline
  int64_t piece_line_ = 0;     // 1-based number of the line that holds the last piece, when never jumped
  bool at_end_ = false;
  bool refuse_nul_;
};
