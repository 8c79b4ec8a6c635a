/*
 * Validates the causal file in one pass, then reads its SNP indices. check_causal_file hands
 * check_data_lines a per-line callback and stores the data-line count it returns. The callback
 * fixes the RR-set count from the first data line, fails on any later mismatch, and checks every
 * risk. read_causal_indices relies on read_snp_indices with a non-decreasing order rule.
 */
#include "causal_file.h"

#include <cmath>
#include <string_view>

#include "data_line.h"
#include "failure.h"
#include "line_reader.h"
#include "reference_file.h"

CausalShape check_causal_file(InputFile& file) {
  CausalShape shape;
  shape.lines = check_data_lines(file, "Causal SNP file empty\n", [&shape](LineView line, int32_t ordinal) {
    // The token count less the SNP index. For example, "5 2.0 0.5" gives 2.
    const int64_t risks = count_tokens(line) - 1;
    if (ordinal == 0) {
      shape.rr_sets = static_cast<int32_t>(risks);
    } else if (risks != shape.rr_sets) {
      fail("# of relative risks has to be the same for all causal SNPs\n");
    }
    TokenCursor cursor(line);
    std::string_view token;
    cursor.next(token);  // the SNP index
    while (cursor.next(token)) {
      const double risk = token_to_double(token);
      // Negated so that NaN fails too, and isfinite rejects infinity.
      if (!(risk > 0.0 && std::isfinite(risk))) fail("Relative risks have to be positive numbers\n");
    }
  });
  // Reached when every line carries only its index, since later lines must match the first line's
  // 0.
  if (shape.rr_sets == 0) fail("Specify relative risk\n");
  return shape;
}

void read_causal_indices(InputFile& file, int64_t snps, std::span<int32_t> causal_index) {
  read_snp_indices(file, snps, IndexOrder::kNonDecreasing,
                   "Causal SNP indices cannot decrease and have to lie between 1 and the # of SNPs in the "
                   "reference file\n",
                   causal_index);
}
