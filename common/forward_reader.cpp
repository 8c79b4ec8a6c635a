#include "forward_reader.h"

#include <stdexcept>

#include "data_line.h"
#include "failure.h"

namespace {
// Targets further apart than this are read one line at a time; closer ones are cheaper to take
// from a full block read at the target, which then serves the next few targets too.
constexpr uint64_t kNarrowJumpGap = 16 * 1024;
}  // namespace

bool ForwardReader::jump(int64_t target) {
  if (line_offsets_ == nullptr || target < next_ordinal_ || static_cast<uint64_t>(target) >= line_offsets_->size()) {
    return false;
  }
  const std::vector<uint64_t>& offsets = *line_offsets_;
  const size_t t = static_cast<size_t>(target);
  const bool far = offsets[t] >= lines_.position() + kNarrowJumpGap;
  const size_t span = far && t + 1 < offsets.size() ? static_cast<size_t>(offsets[t + 1] - offsets[t]) : 0;
  lines_.seek(offsets[t], span);
  next_ordinal_ = target;
  return true;
}

void ForwardReader::require_jump(int64_t target) {
  if (!jump(target)) throw std::logic_error("forward reader: no recorded offset for a target ahead of the stream");
}

bool ForwardReader::advance(int64_t target, LineView& line) {
  if (target < next_ordinal_) return false;
  if (target > next_ordinal_) jump(target);
  while (next_ordinal_ <= target) {
    if (!next_data_line(lines_, line)) fail_changed_file(lines_.path());
    ++next_ordinal_;
  }
  return true;
}
