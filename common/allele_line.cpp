#include "allele_line.h"

#include <cstring>
#include <emmintrin.h>
#include <string_view>

#include "data_line.h"

int64_t count_simple_alleles(const char* data, size_t size) {
  if (size > 0 && data[size - 1] == '\n') --size;
  if (size % 2 == 0) return -1;
  // Byte pairs "a " read as the little-endian word 0x20 0x3a: clearing the allele's low bit must
  // leave exactly 0x2030.
  const __m128i low_bit_clear = _mm_set1_epi16(static_cast<short>(0xFFFE));
  const __m128i pair = _mm_set1_epi16(0x2030);
  __m128i bad0 = _mm_setzero_si128(), bad1 = bad0, bad2 = bad0, bad3 = bad0;
  const size_t pairs_end = size - 1;  // the last allele stands alone
  size_t i = 0;
  for (; i + 64 <= pairs_end; i += 64) {
    const char* p = data + i;
    bad0 = _mm_or_si128(bad0, _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low_bit_clear), pair));
    bad1 = _mm_or_si128(bad1, _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low_bit_clear), pair));
    bad2 = _mm_or_si128(bad2, _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), low_bit_clear), pair));
    bad3 = _mm_or_si128(bad3, _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), low_bit_clear), pair));
  }
  for (; i + 16 <= pairs_end; i += 16) {
    bad0 = _mm_or_si128(bad0, _mm_xor_si128(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), low_bit_clear), pair));
  }
  const __m128i bad = _mm_or_si128(_mm_or_si128(bad0, bad1), _mm_or_si128(bad2, bad3));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF) return -1;
  for (; i < pairs_end; i += 2) {
    if ((static_cast<unsigned char>(data[i]) & 0xFE) != 0x30 || data[i + 1] != ' ') return -1;
  }
  if ((static_cast<unsigned char>(data[pairs_end]) & 0xFE) != 0x30) return -1;
  return static_cast<int64_t>(size / 2 + 1);
}

namespace {

// Sixteen alleles from the 32 bytes "a a a ... a " at p: their low bits, as a 16-bit mask.
inline unsigned sixteen_alleles(const char* p) {
  const __m128i low_bit = _mm_set1_epi16(1);
  const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low_bit);
  const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low_bit);
  const __m128i bytes = _mm_packus_epi16(first, second);  // one 0/1 byte per allele
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
}

int64_t parse_simple_allele_bits(const char* data, int64_t alleles, int32_t haplotypes, uint64_t* bits) {
  const size_t words = allele_words(haplotypes);
  std::memset(bits, 0, words * sizeof(uint64_t));
  const int64_t kept = alleles < haplotypes ? alleles : haplotypes;
  int64_t k = 0;
  // 16 alleles span 32 bytes, and the last allele has no blank after it: stay short of it.
  for (; k + 16 <= kept && k + 16 < alleles; k += 16) {
    bits[k / 64] |= static_cast<uint64_t>(sixteen_alleles(data + 2 * k)) << (k % 64);
  }
  for (; k < kept; ++k) {
    if (data[2 * k] == '1') bits[k / 64] |= uint64_t{1} << (k % 64);
  }
  return alleles;
}

}  // namespace

int64_t parse_allele_bits(LineView line, int32_t haplotypes, uint64_t* bits) {
  const int64_t simple = count_simple_alleles(line.data, line.size);
  if (simple >= 0) return parse_simple_allele_bits(line.data, simple, haplotypes, bits);
  std::memset(bits, 0, allele_words(haplotypes) * sizeof(uint64_t));
  TokenCursor cursor(line);
  std::string_view token;
  int64_t tokens = 0;
  while (cursor.next(token)) {
    if (tokens < haplotypes && token[0] == '1') bits[tokens / 64] |= uint64_t{1} << (tokens % 64);
    ++tokens;
  }
  return tokens;
}
