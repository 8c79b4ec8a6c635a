/*
 * Reads one sample's causal-file and reference lines through forward-only streams. Each function
 * returns false when advance yields no line. Each calls fail_changed_file when the line's shape
 * differs from what validation accepted.
 */
#include "causal_readers.h"

#include <string_view>

#include "allele_line.h"
#include "data_line.h"
#include "failure.h"

bool read_relative_risks(ForwardReader& causal_stream, int32_t position, std::span<double> relative_risk) {
  LineView line;
  if (!causal_stream.advance(position, line)) return false;
  TokenCursor cursor(line);
  std::string_view token;
  cursor.next(token);  // the SNP index
  size_t m = 0;
  while (cursor.next(token)) {
    // Checked before writing, so an extra token never writes past relative_risk.
    if (m == relative_risk.size()) fail_changed_file(causal_stream.path());
    relative_risk[m++] = token_to_double(token);
  }
  // Too few risks also means the file no longer matches.
  if (m != relative_risk.size()) fail_changed_file(causal_stream.path());
  return true;
}

bool read_causal_row(ForwardReader& reference_stream_causal, int32_t cref, int32_t haplotypes,
                     uint64_t* causal_bits) {
  LineView line;
  if (!reference_stream_causal.advance(cref, line)) return false;
  // The token count must equal K.
  if (parse_allele_bits(line, haplotypes, causal_bits) != haplotypes) {
    fail_changed_file(reference_stream_causal.path());
  }
  return true;
}
