#include "reference_file.h"

#include <string_view>

#include "allele_line.h"
#include "data_line.h"
#include "failure.h"
#include "line_reader.h"

namespace {
constexpr const char* kAlleleMessage = "Only 0 and 1 are allowed in the reference data\n";
}  // namespace

ReferenceShape check_reference_file(InputFile& file, std::vector<uint64_t>* line_offsets,
                                    std::vector<int64_t>* shared_line_snps) {
  const char* path = file.path();
  LineReader reader(file, NulBytes::kRefused);
  LineView line;
  if (!reader.next(line)) fail("Reference file empty\n");
  ReferenceShape shape;
  size_t usual_size = 0;  // bytes of a line "a a ... a\n" of K alleles, once K is known
  // A line longer than one read arrives in pieces: where its first data line starts is where the
  // whole line starts, and a line that holds several data lines is noted.
  bool at_line_start = true;
  uint64_t line_start = 0;
  int64_t data_lines_in_line = 0;
  do {
    if (at_line_start) {
      line_start = reader.piece_offset();
      data_lines_in_line = 0;
    }
    at_line_start = line.data[line.size - 1] == '\n';
    // Lines of single 0/1 characters between single blanks are the usual shape, checked at speed;
    // anything else goes through the exact tokeniser.
    int64_t tokens = count_simple_alleles(line.data, line.size);
    if (tokens < 0) {
      if (!is_data_line(line)) continue;
      tokens = count_allele_tokens(line);
      if (tokens < 0) fail(kAlleleMessage);
    }
    if (shape.snps == 0) {
      shape.haplotypes = static_cast<int32_t>(tokens);
      usual_size = 2 * static_cast<size_t>(tokens);
    } else if (tokens != shape.haplotypes) {
      fail("# of haplotypes has to be the same for all SNPs\n");
    }
    if (line_offsets != nullptr) line_offsets->push_back(data_lines_in_line == 0 ? line_start : reader.piece_offset());
    if (shared_line_snps != nullptr && data_lines_in_line > 0) {
      if (data_lines_in_line == 1) shared_line_snps->push_back(shape.snps - 1);
      shared_line_snps->push_back(shape.snps);
    }
    ++data_lines_in_line;
    count_data_line(shape.snps, path);
    // While the lines keep the usual shape, their length is known: check them in place, without
    // first searching for their newline. Only 0, 1 and blanks stand before the newline, so it
    // ends the piece, which is then a whole line.
    const char* next = nullptr;
    while (at_line_start && usual_size <= kMaxPieceChars && reader.peek(usual_size, next) &&
           next[usual_size - 1] == '\n' && count_simple_alleles(next, usual_size) == shape.haplotypes) {
      reader.take(usual_size);
      if (line_offsets != nullptr) line_offsets->push_back(reader.piece_offset());
      count_data_line(shape.snps, path);
    }
  } while (reader.next(line));
  reader.finish();
  if (shape.snps == 0) fail("Reference file empty\n");
  return shape;
}

int32_t count_tags(InputFile& file) {
  return check_data_lines(file, "Tag SNP file empty\n", [](LineView, int32_t) {});
}

void read_snp_indices(InputFile& file, int64_t snps, IndexOrder order, const char* message,
                      std::span<int32_t> indices) {
  LineReader reader(file);
  LineView line;
  // The readers of reference rows only move forward, so the order is part of the format.
  int64_t lowest_next = 1;
  for (int32_t& index : indices) {
    if (!next_data_line(reader, line)) fail_changed_file(file.path());
    std::string_view token;
    TokenCursor(line).next(token);
    const int64_t value = token_to_index(token);
    if (value < lowest_next || value > snps) fail(message);
    index = static_cast<int32_t>(value - 1);
    lowest_next = order == IndexOrder::kIncreasing ? value + 1 : value;
  }
  reader.finish();
}

void read_tag_indices(InputFile& file, int64_t snps, std::span<int32_t> tag_index) {
  read_snp_indices(file, snps, IndexOrder::kIncreasing,
                   "Tag SNP indices have to increase and lie between 1 and the # of SNPs in the reference file\n",
                   tag_index);
}
