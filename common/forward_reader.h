#pragma once
// A read-only stream over the data lines of a file that only moves forward: advancing it to a
// target ordinal reads up to that data line and hands it over for parsing.

#include <cstdint>
#include <vector>

#include "line_reader.h"

struct ForwardReader {
  // `line_offsets`, when given, holds the byte offset of every data line of the file as its
  // validation pass found them; the stream then jumps to its targets instead of reading the lines
  // between them.
  explicit ForwardReader(const char* path, const std::vector<uint64_t>* line_offsets = nullptr)
      : lines(path), line_offsets(line_offsets) {}

  // Reads forward to the data line numbered `target` (0-based, data lines only) and gives it in
  // `line`. A target below the next ordinal reads nothing and returns false: the caller keeps what
  // it parsed before. Fails when the file ends first, since the targets were checked against it.
  bool advance(int64_t target, LineView& line);

  // Moves the stream to the start of the line that holds data line `target`, at or after the next
  // ordinal, through the recorded offsets; the next ordinal becomes `target`. False, with nothing
  // changed, when there are no offsets for it.
  bool jump(int64_t target);

  LineReader lines;
  const std::vector<uint64_t>* line_offsets;
  int64_t next_ordinal = 0;  // ordinal of the next data line the stream will deliver
};
