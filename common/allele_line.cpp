#include "allele_line.h"

#include <cstring>
#include <string_view>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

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

// The reference the faster builds are tested against: one byte at a time, no word tricks.
int64_t count_simple_alleles_portable(const char* data, size_t size) {
  size = simple_line_length(data, size);
  if (size % 2 == 0) return -1;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (i % 2 == 0 ? c != '0' && c != '1' : c != ' ') return -1;
  }
  return static_cast<int64_t>(size / 2 + 1);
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

__attribute__((always_inline)) inline int64_t count_simple_alleles_by_words(const char* data, size_t size) {
  size = simple_line_length(data, size);
  if (size % 2 == 0) return -1;
  const size_t pairs_end = size - 1;  // the last allele stands alone
  if (!pairs_are_simple(data, pairs_end)) return -1;
  if ((static_cast<unsigned char>(data[pairs_end]) & 0xFE) != 0x30) return -1;
  return static_cast<int64_t>(size / 2 + 1);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw"))) int64_t count_simple_alleles_avx512(const char* data, size_t size) {
  return count_simple_alleles_by_words(data, size);
}
__attribute__((target("avx2"))) int64_t count_simple_alleles_avx2(const char* data, size_t size) {
  return count_simple_alleles_by_words(data, size);
}
int64_t count_simple_alleles_sse2(const char* data, size_t size) { return count_simple_alleles_by_words(data, size); }
#else
int64_t count_simple_alleles_words(const char* data, size_t size) { return count_simple_alleles_by_words(data, size); }
#endif

}  // namespace

KernelVariants<SimpleAlleleCount> simple_allele_count_variants() {
  examine_processor();
  static const auto variants = runnable_variants<SimpleAlleleCount>({
      {"portable", count_simple_alleles_portable, true},
#if defined(__x86_64__)
      {"sse2", count_simple_alleles_sse2, true},
      {"avx2", count_simple_alleles_avx2, __builtin_cpu_supports("avx2") != 0},
      {"avx512bw", count_simple_alleles_avx512, __builtin_cpu_supports("avx512bw") != 0},
#else
      {"words", count_simple_alleles_words, true},
#endif
  });
  return variants;
}

int64_t count_simple_alleles(const char* data, size_t size) {
  static const SimpleAlleleCount fastest = fastest_variant(simple_allele_count_variants());
  return fastest(data, size);
}

namespace {

// Alleles k and on, one at a time.
inline void pack_alleles_from(const char* data, int32_t k, int32_t haplotypes, uint64_t* bits) {
  for (; k < haplotypes; ++k) {
    bits[k / 64] |= static_cast<uint64_t>(data[2 * static_cast<size_t>(k)] & 1) << (k % 64);
  }
}

void pack_simple_alleles_portable(const char* data, int32_t haplotypes, uint64_t* bits) {
  std::memset(bits, 0, allele_words(haplotypes) * sizeof(uint64_t));
  pack_alleles_from(data, 0, haplotypes, bits);
}

#if defined(__x86_64__)
// Sixteen alleles from the 32 bytes "a a ... a " at p: their low bits, as a 16-bit mask.
inline unsigned sixteen_alleles(const char* p) {
  const __m128i low_bit = _mm_set1_epi16(1);
  const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), low_bit);
  const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), low_bit);
  const __m128i bytes = _mm_packus_epi16(first, second);  // one 0/1 byte per allele
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
}

void pack_simple_alleles_sse2(const char* data, int32_t haplotypes, uint64_t* bits) {
  std::memset(bits, 0, allele_words(haplotypes) * sizeof(uint64_t));
  int32_t k = 0;
  // 16 alleles span 32 bytes with their blanks; the last allele has none, so stay short of it.
  for (; k + 16 < haplotypes; k += 16) {
    bits[k / 64] |= static_cast<uint64_t>(sixteen_alleles(data + 2 * static_cast<size_t>(k))) << (k % 64);
  }
  pack_alleles_from(data, k, haplotypes, bits);
}
#endif

// Every x86-64 processor has SSE2, so the list is fixed when building and the pick is a direct call.
constexpr KernelVariant<AllelePacking> kPackings[] = {
    {"portable", pack_simple_alleles_portable},
#if defined(__x86_64__)
    {"sse2", pack_simple_alleles_sse2},
#endif
};

}  // namespace

KernelVariants<AllelePacking> allele_packing_variants() { return kPackings; }

int64_t parse_allele_bits(LineView line, int32_t haplotypes, uint64_t* bits) {
  if (count_simple_alleles(line.data, line.size) == haplotypes) {
    constexpr AllelePacking pack = fastest_variant<AllelePacking>(kPackings);
    pack(line.data, haplotypes, bits);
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

int64_t count_allele_tokens(LineView line) {
  TokenCursor cursor(line);
  std::string_view token;
  int64_t tokens = 0;
  while (cursor.next(token)) {
    if (token[0] != '0' && token[0] != '1') return -1;
    ++tokens;
  }
  return tokens;
}
