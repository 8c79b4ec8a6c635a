#include "copy_tag_lines.h"

#include <algorithm>
#include <string_view>

#include "data_line.h"
#include "failure.h"

void refuse_shared_tag_lines(std::span<const int32_t> tag_index, std::span<const int64_t> shared_line_snps) {
  for (const int32_t target : tag_index) {
    if (std::binary_search(shared_line_snps.begin(), shared_line_snps.end(), int64_t{target})) {
      fail_format("Reference line of tag SNP %d is longer than 19999999 characters and holds more than one SNP: "
                  "it cannot be copied\n",
                  target + 1);
    }
  }
}

void copy_tag_lines(ForwardReader& reference, std::span<const int32_t> tag_index, OutputFile& output) {
  LineView piece;
  for (const int32_t target : tag_index) {
    if (!reference.jump(target)) fail_changed_file(reference.lines.path());
    // The whole line, newline included, even when it arrives in several pieces; of those only
    // one may be a data line.
    int64_t data_lines = 0;
    while (reference.lines.next(piece)) {
      output.write(std::string_view(piece.data, piece.size));
      if (is_data_line(piece)) ++data_lines;
      if (piece.data[piece.size - 1] == '\n') break;
    }
    if (data_lines != 1) fail_changed_file(reference.lines.path());
    reference.next_ordinal = int64_t{target} + 1;
  }
}
