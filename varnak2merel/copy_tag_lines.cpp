/*
 * Copies the tag SNPs' reference lines to the output. refuse_shared_tag_lines fails any tag whose
 * line holds several SNPs. copy_tag_lines writes each line's pieces as read while counting its
 * data-line pieces and their alleles, so a line that no longer matches the check fails the run.
 */
#include "copy_tag_lines.h"

#include <algorithm>
#include <string_view>

#include "allele_line.h"
#include "data_line.h"
#include "failure.h"

void refuse_shared_tag_lines(std::span<const int32_t> tag_index, std::span<const int64_t> shared_line_snps) {
  for (const int32_t target : tag_index) {
    // Binary search needs shared_line_snps sorted; target widens to int64 to match its elements.
    if (std::binary_search(shared_line_snps.begin(), shared_line_snps.end(), int64_t{target})) {
      fail_format("Reference line of tag SNP %d is longer than 19999999 characters and holds more than one SNP: "
                  "it cannot be copied\n",
                  target + 1);
    }
  }
}

void copy_tag_lines(ForwardReader& reference, std::span<const int32_t> tag_index, int32_t haplotypes,
                    OutputFile& output) {
  for (const int32_t target : tag_index) {
    // Of the line's pieces only one may be a data line, of the checked shape.
    int64_t data_lines = 0;
    bool same_shape = true;
    reference.read_whole_line(target, [&](LineView piece) {
      output.write(std::string_view(piece.data, piece.size));
      if (!is_data_line(piece)) return;
      ++data_lines;
      int64_t alleles = count_simple_alleles(piece.data, piece.size);
      if (alleles < 0) alleles = count_allele_tokens(piece);
      same_shape = same_shape && alleles == haplotypes;
    });
    if (data_lines != 1 || !same_shape) fail_changed_file(reference.path());
  }
}
