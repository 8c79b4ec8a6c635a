#pragma once
// The tag window: the haplotype rows of W consecutive tags of the tag list, held bit-packed in a
// ring of W rows. The tag at list position i lives in ring row i mod W, so a move by one tag loads
// one row and shifts nothing. The window only moves forward, following the sampled causal SNPs.

#include <cstdint>
#include <span>
#include <vector>

#include "forward_reader.h"

struct TagWindow {
  TagWindow(InputFile& reference, const std::vector<uint64_t>* reference_offsets,
            std::span<const int32_t> tag_index, int32_t window_size, int32_t haplotypes);

  // Loads the first W tags.
  void fill_tag_window();

  // Moves forward until W - h tags lie at or before the causal SNP `cref` and h after it, as far as
  // the tag list allows. Returns whether any tag was loaded.
  bool advance_tag_window(int32_t cref);

  // Ring row of window position t (0 = the earliest tag of the window).
  int32_t ring_row(int32_t t) const { return (window_next - size + t) % size; }
  const uint64_t* row_bits(int32_t row) const { return tag_ring.data() + static_cast<size_t>(row) * words; }

  // Loads the tag at list position p into ring row p mod W, counts its '1' alleles and its joint
  // '1' counts with every other tag of the window, and forms their LD entries.
  void load_tag_row(int32_t p);

  std::span<const int32_t> tag_index;
  int32_t size;        // W
  int32_t half;        // h = floor(W / 2)
  int32_t haplotypes;  // K
  size_t words;        // 64-bit words per row
  int32_t window_next = 0;  // list position of the next tag to load
  ForwardReader reference_stream_tags;
  std::vector<uint64_t> tag_ring;   // W rows of `words` words
  std::vector<int32_t> ring_count;  // '1' alleles of each ring row
  // LD entry of two ring rows, stored at [newer * W + older]: the pair's value never changes while
  // both stay in the window, since the newer tag always has the higher window position.
  std::vector<double> ring_ld;
};
