#include "random_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Raw outputs of the reference MT19937 seeded by init_by_array({seed}), as Python's
// random.seed(seed) / random.getrandbits(32) give them. Indices 623 and 624 straddle the first
// regeneration of the state after the initial one.
struct RawOutputs {
  uint32_t seed;
  std::array<uint32_t, 6> values;  // outputs #0, #1, #2, #623, #624, #999
};

constexpr std::array<int, 6> kOutputIndices = {0, 1, 2, 623, 624, 999};

constexpr RawOutputs kRawOutputs[] = {
    {0u, {3626764237u, 1654615998u, 3255389356u, 2390040247u, 2229104038u, 2971151651u}},
    {1u, {577090037u, 2444712010u, 3639700191u, 802355090u, 1360367077u, 1877627338u}},
    // 5489 is the classic default seed, here through init_by_array rather than init_genrand.
    {5489u, {3382763572u, 956215839u, 417760592u, 2520172305u, 3103970926u, 2180146995u}},
    // The 32-bit pattern of seed -1.
    {4294967295u, {2728839433u, 2661025012u, 872737089u, 2365591444u, 2143983266u, 3614058829u}},
    {123456789u, {2754794679u, 1899526012u, 2328685183u, 2542043110u, 483830225u, 785887567u}},
};

TEST(RandomStream, RawOutputsMatchInitByArrayReference) {
  for (const RawOutputs& expected : kRawOutputs) {
    SCOPED_TRACE(expected.seed);
    RandomStream stream(expected.seed);
    std::vector<uint32_t> outputs(1000);
    for (uint32_t& output : outputs) output = stream.next_u32();
    for (std::size_t k = 0; k < kOutputIndices.size(); ++k) {
      EXPECT_EQ(outputs[kOutputIndices[k]], expected.values[k]) << "output #" << kOutputIndices[k];
    }
  }
}

// Box-Muller deviates computed from the reference outputs with the C library's log, sqrt and sin
// in the order a = -2 ln u1, r = sqrt(a), s = sin(2 pi u2), r * s; compared bit for bit.
struct Deviates {
  uint32_t seed;
  std::array<double, 5> values;
  uint32_t output_after;  // raw output #10: the stream's next value after five deviates
};

constexpr Deviates kDeviates[] = {
    {5489u,
     {0x1.5c9559f43c58ep-1, 0x1.09f4cc620a44ap-1, 0x1.55c6843fe23f5p-3, 0x1.6d658ba6dfe55p+0,
      0x1.e06e0b129f3d1p-8},
     3721566051u},
    {123456789u,
     {0x1.567126c24ee37p-2, -0x1.12568b43b995dp+0, -0x1.12ec2ed0e40bbp-4, -0x1.2907c700b40f1p-2,
      -0x1.8b8e43fea93bdp-2},
     1705848077u},
    {4294967295u,
     {-0x1.4cda15804af0ep-1, 0x1.be3b7aa7c678ep+0, -0x1.1ede5c22b3048p-3, -0x1.e506cedf6dabap-1,
      -0x1.675883591d64bp-2},
     1636881668u},
};

TEST(RandomStream, GaussianMatchesBoxMullerSineBranchExactly) {
  for (const Deviates& expected : kDeviates) {
    SCOPED_TRACE(expected.seed);
    RandomStream stream(expected.seed);
    std::array<double, 5> deviates{};
    stream.gaussian(deviates.data(), 5);
    for (std::size_t i = 0; i < deviates.size(); ++i) {
      EXPECT_EQ(deviates[i], expected.values[i]) << "deviate " << i;
    }
  }
}

// Each deviate takes exactly two outputs, and split calls continue where the last one stopped.
TEST(RandomStream, GaussianConsumesTwoOutputsPerDeviateAcrossCalls) {
  for (const Deviates& expected : kDeviates) {
    SCOPED_TRACE(expected.seed);
    RandomStream stream(expected.seed);
    std::array<double, 5> deviates{};
    stream.gaussian(deviates.data(), 0);
    stream.gaussian(deviates.data(), 2);
    stream.gaussian(deviates.data() + 2, 3);
    for (std::size_t i = 0; i < deviates.size(); ++i) {
      EXPECT_EQ(deviates[i], expected.values[i]) << "deviate " << i;
    }
    EXPECT_EQ(stream.next_u32(), expected.output_after);
  }
}

}  // namespace
