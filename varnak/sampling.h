#pragma once
// Which causal-file lines a run simulates: T positions drawn with replacement from the C library
// generator, sorted so that the files are read forward once.

#include <cstdint>
#include <span>

// Fills `samples` with positions in 0 .. lines-1 and sorts them ascending. The generator must have
// been seeded with srand and not drawn from before.
void draw_samples(int32_t lines, std::span<int32_t> samples);
