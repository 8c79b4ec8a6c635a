#pragma once
// Reference data lines in their usual shape, single 0/1 characters between single blanks, are
// scanned sixteen bytes at a time; every other shape goes through the exact tokeniser.

#include <cstddef>
#include <cstdint>

#include "kernel_variant.h"
#include "line_reader.h"

// The number of alleles when the piece is exactly "a a ... a" with an optional final newline (or
// carriage return and newline) and every a a '0' or '1'; -1 for any other piece.
int64_t count_simple_alleles(const char* data, size_t size);

// The number of tokens of a data line when each begins with '0' or '1', as the exact tokeniser
// splits it; -1 when one does not.
int64_t count_allele_tokens(LineView line);

// Words needed to hold one bit per haplotype.
inline size_t allele_words(int32_t haplotypes) { return (static_cast<size_t>(haplotypes) + 63) / 64; }

// Sets bit k of `bits` (allele_words(haplotypes) words) when the first character of token k is '1',
// the coded allele; clears it for any other character. Returns the number of tokens of the piece;
// no bit beyond `haplotypes` is written.
int64_t parse_allele_bits(LineView line, int32_t haplotypes, uint64_t* bits);

// The builds of count_simple_alleles this processor can run. The portable one checks byte by byte.
using SimpleAlleleCount = int64_t (*)(const char* data, size_t size);
KernelVariants<SimpleAlleleCount> simple_allele_count_variants();

// Packs `haplotypes` alleles of a piece already known to be in the usual shape: bit k of `bits`
// (allele_words(haplotypes) words, every other bit cleared) is the low bit of allele k.
using AllelePacking = void (*)(const char* data, int32_t haplotypes, uint64_t* bits);
KernelVariants<AllelePacking> allele_packing_variants();
