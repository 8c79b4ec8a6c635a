#include "allele_line.h"

#include <cstring>
#include <emmintrin.h>
#include <string_view>

#include "data_line.h"

namespace {

// The piece without its line end: a newline, or a carriage return and newline. The carriage
// return then belongs to the last allele token, of which only the first character counts; had a
// blank stood before it, the shape check that follows fails on the blank.
size_t simple_line_length(const char* data, size_t size) {
  if (size > 0 && data[size - 1] == '\n') --size;
  if (size > 0 && data[size - 1] == '\r') --size;
  return size;
}

// Byte pairs "a " read as little-endian 16-bit words: clearing the allele's low bit must leave
// exactly 0x2030. Plain 64-bit words, so that each build below vectorises it for its own registers.
__attribute__((always_inline)) inline bool pairs_are_simple(const char* data, size_t size) {
  uint64_t bad = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    bad |= (word & 0xFFFEFFFEFFFEFFFEull) ^ 0x2030203020302030ull;
  }
  for (; i < size; i += 2) {
    bad |= ((static_cast<unsigned char>(data[i]) & 0xFEu) ^ 0x30u) | (static_cast<unsigned char>(data[i + 1]) ^ 0x20u);
  }
  return bad == 0;
}

__attribute__((target("avx512f,avx512bw"))) bool pairs_are_simple_avx512(const char* data, size_t size) {
  return pairs_are_simple(data, size);
}
__attribute__((target("avx2"))) bool pairs_are_simple_avx2(const char* data, size_t size) {
  return pairs_are_simple(data, size);
}
bool pairs_are_simple_sse2(const char* data, size_t size) { return pairs_are_simple(data, size); }

using PairCheck = bool (*)(const char*, size_t);

PairCheck pick_pair_check() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw")) return pairs_are_simple_avx512;
  if (__builtin_cpu_supports("avx2")) return pairs_are_simple_avx2;
  return pairs_are_simple_sse2;
}

}  // namespace

int64_t count_simple_alleles(const char* data, size_t size) {
  static const PairCheck pairs_check = pick_pair_check();
  size = simple_line_length(data, size);
  if (size % 2 == 0) return -1;
  const size_t pairs_end = size - 1;  // the last allele stands alone
  if (!pairs_check(data, pairs_end)) return -1;
  if ((static_cast<unsigned char>(data[pairs_end]) & 0xFE) != 0x30) return -1;
  return static_cast<int64_t>(size / 2 + 1);
}

namespace {

// Sixteen alleles from the 32 bytes "a a ... a " at p: their low bits, as a 16-bit mask.
inline unsigned sixteen_alleles(const char* p) {
  const __m128i low_bit = _mm_set1_epi16(1);
  const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low_bit);
  const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low_bit);
  const __m128i bytes = _mm_packus_epi16(first, second);  // one 0/1 byte per allele
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
}

// Packs `haplotypes` alleles of a piece already known to be in the usual shape.
void pack_simple_alleles(const char* data, int32_t haplotypes, uint64_t* bits) {
  std::memset(bits, 0, allele_words(haplotypes) * sizeof(uint64_t));
  int32_t k = 0;
  // 16 alleles span 32 bytes with their blanks; the last allele has none, so stay short of it.
  for (; k + 16 < haplotypes; k += 16) {
    bits[k / 64] |= static_cast<uint64_t>(sixteen_alleles(data + 2 * static_cast<size_t>(k))) << (k % 64);
  }
  for (; k < haplotypes; ++k) {
    bits[k / 64] |= static_cast<uint64_t>(data[2 * static_cast<size_t>(k)] & 1) << (k % 64);
  }
}

}  // namespace

int64_t parse_allele_bits(LineView line, int32_t haplotypes, uint64_t* bits) {
  if (count_simple_alleles(line.data, line.size) == haplotypes) {
    pack_simple_alleles(line.data, haplotypes, bits);
    return haplotypes;
  }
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
