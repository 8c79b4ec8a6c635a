#include "forward_reader.h"

#include "data_line.h"
#include "failure.h"

namespace {
// Targets further apart than this are read one line at a time; closer ones are cheaper to take
// from a full block read at the target, which then serves the next few targets too.
constexpr uint64_t kNarrowJumpGap = 16 * 1024;
}  // namespace

bool ForwardReader::jump(int64_t target) {
  if (line_offsets == nullptr || target < next_ordinal || static_cast<uint64_t>(target) >= line_offsets->size()) {
    return false;
  }
  const std::vector<uint64_t>& offsets = *line_offsets;
  const size_t t = static_cast<size_t>(target);
  const bool far = offsets[t] >= lines.position() + kNarrowJumpGap;
  const size_t span = far && t + 1 < offsets.size() ? static_cast<size_t>(offsets[t + 1] - offsets[t]) : 0;
  lines.seek(offsets[t], span);
  next_ordinal = target;
  return true;
}

bool ForwardReader::advance(int64_t target, LineView& line) {
  if (target < next_ordinal) return false;
  if (target > next_ordinal) jump(target);
  while (next_ordinal <= target) {
    if (!next_data_line(lines, line)) fail_changed_file(lines.path());
    ++next_ordinal;
  }
  return true;
}
