#pragma once
// Reference data lines in their usual shape, single 0/1 characters between single blanks, are
// scanned sixteen bytes at a time; every other shape goes through the exact tokeniser.

#include <cstddef>
#include <cstdint>

#include "line_reader.h"

// The number of alleles when the piece is exactly "a a ... a" with an optional final newline (or
// carriage return and newline) and every a a '0' or '1'; -1 for any other piece.
int64_t count_simple_alleles(const char* data, size_t size);

// Words needed to hold one bit per haplotype.
inline size_t allele_words(int32_t haplotypes) { return (static_cast<size_t>(haplotypes) + 63) / 64; }

// Sets bit k of `bits` (allele_words(haplotypes) words) when the first character of token k is '1',
// the coded allele; clears it for any other character. Returns the number of tokens of the piece;
// no bit beyond `haplotypes` is written.
int64_t parse_allele_bits(LineView line, int32_t haplotypes, uint64_t* bits);
