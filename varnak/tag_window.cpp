/*
 * Keeps W tag rows of the reference in a ring, together with their pairwise LD. fill_tag_window
 * loads the first W tags, and advance_tag_window then loads later tags in list order only, so the
 * reference is read forward once. Each load pairs the new row with the older rows still present.
 */
#include "tag_window.h"

#include "allele_line.h"
#include "ld_matrix.h"
#include "popcount.h"
#include "failure.h"

TagWindow::TagWindow(InputFile& reference, const std::vector<uint64_t>* reference_offsets,
                     std::span<const int32_t> tag_index_, int32_t window_size, int32_t haplotypes_)
    : tag_index(tag_index_),
      size(window_size),
      half(window_size / 2),
      haplotypes(haplotypes_),
      words(allele_words(haplotypes_)),
      reference_stream_tags(reference, reference_offsets),
      tag_ring(static_cast<size_t>(window_size) * words),
      ring_count(static_cast<size_t>(window_size)),
      ring_ld(static_cast<size_t>(window_size) * static_cast<size_t>(window_size)) {}

void TagWindow::load_tag_row(int32_t p) {
  const int32_t row = p % size;
  uint64_t* bits = tag_ring.data() + static_cast<size_t>(row) * words;
  LineView line;
  if (reference_stream_tags.advance(tag_index[p], line)) {
    if (parse_allele_bits(line, haplotypes, bits) != haplotypes) {
      fail_changed_file(reference_stream_tags.path());
    }
  }
  const int32_t count = count_ones(bits, words);
  ring_count[row] = count;
  const double row_factor = ld_row_factor(count, haplotypes);
  // Pair the new tag with the older tags still in the window.
  const int32_t oldest = p - size + 1 > 0 ? p - size + 1 : 0;
  for (int32_t q = oldest; q < p; ++q) {
    const int32_t older = q % size;
    const int32_t joint = count_joint_ones(bits, row_bits(older), words);
    ring_ld[static_cast<size_t>(row) * size + older] =
        ld_entry(joint, count, ring_count[older], haplotypes, row_factor);
  }
}

void TagWindow::fill_tag_window() {
  for (int32_t p = 0; p < size; ++p) load_tag_row(p);
  window_next = size;
}

bool TagWindow::advance_tag_window(int32_t cref) {
  const int32_t tags = static_cast<int32_t>(tag_index.size());
  bool moved = false;
  // The next tag is loaded only if tag window_next - h, which would then be the last of the
  // window's first W - h positions, lies at or before cref.
  while (window_next < tags && tag_index[window_next - half] <= cref) {
    load_tag_row(window_next);
    ++window_next;
    moved = true;
  }
  return moved;
}
