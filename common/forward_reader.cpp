#include "forward_reader.h"

#include "data_line.h"
#include "reference_file.h"

bool ForwardReader::advance(int64_t target, LineView& line) {
  if (target < next_ordinal) return false;
  while (next_ordinal <= target) {
    if (!next_data_line(lines, line)) fail_changed_file(lines.path());
    ++next_ordinal;
  }
  return true;
}
