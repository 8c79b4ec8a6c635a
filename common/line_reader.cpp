#include "line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "failure.h"

namespace {
// A few hundred KB keep the block in cache while it is scanned.
constexpr size_t kBlockBytes = 256 * 1024;
}  // namespace

LineReader::LineReader(InputFile& file, NulBytes nul_bytes)
    : file_(file),
      fd_(file.open()),
      block_(kBlockBytes),
      refuse_nul_(nul_bytes == NulBytes::kRefused) {}

bool LineReader::fill() {
  if (at_end_) return false;
  if (begin_ > 0) {
    // Keep the unfinished piece at the front, so that it stays contiguous.
    std::memmove(block_.data(), block_.data() + begin_, end_ - begin_);
    block_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == block_.size()) {
    // A piece longer than the block: grow, up to the longest piece there can be.
    block_.resize(std::min(block_.size() * 2, kMaxPieceChars));
  }
  size_t wanted = block_.size() - end_;
  if (read_limit_ != 0 && read_limit_ < wanted) wanted = read_limit_;
  read_limit_ = 0;
  for (;;) {
    // pread keeps the file position our own, so a jump costs no extra call; readfile lets no
    // input through that cannot seek.
    const ssize_t got = ::pread(fd_.get(), block_.data() + end_, wanted, static_cast<off_t>(block_offset_ + end_));
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // A failing disk or a directory must not pass for the end of the file: the run would go on
    // with fewer lines than the file holds.
    if (got < 0) fail_read(path());
    at_end_ = true;
    return false;
  }
}

bool LineReader::next(LineView& piece) {
  size_t scanned = 0;  // bytes after begin_ known to hold no newline
  for (;;) {
    const size_t available = end_ - begin_;
    const size_t limit = std::min(available, kMaxPieceChars);
    const char* start = block_.data() + begin_;
    size_t size = 0;
    if (const void* newline = std::memchr(start + scanned, '\n', limit - scanned)) {
      size = static_cast<size_t>(static_cast<const char*>(newline) - start) + 1;
    } else if (available >= kMaxPieceChars) {
      size = kMaxPieceChars;
    } else {
      scanned = limit;
      if (!fill()) {
        if (available == 0) return false;
        size = available;  // the last line, without a newline
      } else {
        continue;
      }
    }
    piece.data = block_.data() + begin_;
    piece.size = size;
    piece_offset_ = block_offset_ + begin_;
    count_line(piece.data, size);
    begin_ += size;
    if (refuse_nul_ && std::memchr(piece.data, '\0', size) != nullptr) {
      fail_format("Input file %s holds a NUL byte on line %lld\n", path(), static_cast<long long>(piece_line_));
    }
    return true;
  }
}

bool LineReader::peek(size_t size, const char*& data) {
  while (end_ - begin_ < size) {
    if (!fill()) return false;
  }
  data = block_.data() + begin_;
  return true;
}

void LineReader::seek(uint64_t offset, size_t expected_size) {
  if (offset >= block_offset_ + begin_ && offset <= block_offset_ + end_ &&
      !(offset == block_offset_ + end_ && at_end_)) {
    begin_ = static_cast<size_t>(offset - block_offset_);
    return;
  }
  block_offset_ = offset;
  begin_ = end_ = 0;
  read_limit_ = expected_size;
  at_end_ = false;
}
