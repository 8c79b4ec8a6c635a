#pragma once
// A read-only stream over the data lines of a file that only moves forward: advancing it to a
// target ordinal reads up to that data line and hands it over for parsing.

#include <cstdint>
#include <vector>

#include "input_file.h"
#include "line_reader.h"

class ForwardReader {
 public:
  // `line_offsets`, when given, holds the byte offset of every data line of the file as its
  // validation pass found them; the stream then jumps to its targets instead of reading the lines
  // between them. `file` and `line_offsets` must outlive the reader.
  explicit ForwardReader(InputFile& file, const std::vector<uint64_t>* line_offsets = nullptr)
      : lines_(file), line_offsets_(line_offsets) {}

  // Reads forward to the data line numbered `target` (0-based, data lines only) and gives it in
  // `line`. A target below the next ordinal reads nothing and returns false: the caller keeps what
  // it parsed before. Fails when the file ends first, since the targets were checked against it.
  bool advance(int64_t target, LineView& line);

  // Hands the whole line that holds data line `target` to `consume`, piece by piece and newline
  // included, however many pieces it arrives in. The target must lie at or after the next ordinal,
  // which becomes target + 1 (the line is taken to hold that one data line), and the stream must
  // have the recorded offsets.
  template <typename Consume>
  void read_whole_line(int64_t target, Consume&& consume) {
    require_jump(target);
    LineView piece;
    while (lines_.next(piece)) {
      consume(piece);
      if (piece.data[piece.size - 1] == '\n') break;
    }
    next_ordinal_ = target + 1;
  }

  // Ends the stream's reading: fails when the file changed since it was first opened.
  void finish() const { lines_.finish(); }

  // Ordinal of the next data line the stream will deliver.
  int64_t next_ordinal() const { return next_ordinal_; }
  const char* path() const { return lines_.path(); }

 private:
  // Moves the stream to the start of the line that holds data line `target`, at or after the next
  // ordinal, through the recorded offsets; the next ordinal becomes `target`. False, with nothing
  // changed, when there are no offsets for it.
  bool jump(int64_t target);
  // jump() for a caller that cannot go on without it: a failure is a fault of the program.
  void require_jump(int64_t target);

  LineReader lines_;
  const std::vector<uint64_t>* line_offsets_;
  int64_t next_ordinal_ = 0;
};
