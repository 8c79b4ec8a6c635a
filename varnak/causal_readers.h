#pragma once
// What each sample takes from the input files: its relative risks from the causal file and its
// causal SNP's haplotype row from the reference file, each through a stream that only moves forward.

#include <cstdint>
#include <span>

#include "forward_reader.h"

// Advances causal_stream to causal-file position `position`; when a line was read, sets
// relative_risk[m] to the line's (m+2)-th token as atof reads it. Returns whether a line was read.
bool read_relative_risks(ForwardReader& causal_stream, int32_t position, std::span<double> relative_risk);

// Advances reference_stream_causal to SNP `cref`; when a line was read, packs its alleles into
// causal_bits. Returns whether a line was read.
bool read_causal_row(ForwardReader& reference_stream_causal, int32_t cref, int32_t haplotypes,
                     uint64_t* causal_bits);
