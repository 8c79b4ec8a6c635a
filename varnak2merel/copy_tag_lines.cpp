#include "copy_tag_lines.h"

#include <cstring>
#include <string_view>

namespace {

// The piece as a C string would carry it: its text ends at the first NUL byte.
std::string_view text_of(LineView piece) {
  const void* nul = std::memchr(piece.data, '\0', piece.size);
  const size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - piece.data) : piece.size;
  return {piece.data, size};
}

}  // namespace

void copy_tag_lines(ForwardReader& reference, std::span<const int32_t> tag_index, OutputFile& output) {
  LineView line;
  for (const int32_t target : tag_index) {
    // A line longer than one read arrives in pieces, each a data line of its own; the target is
    // one such piece, and only that piece is written.
    if (reference.advance(target, line)) output.write(text_of(line));
  }
}
