// Every build of a kernel that this processor can run must give what its portable build gives:
// the program runs only the fastest, so the others would otherwise never run here.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "allele_line.h"
#include "popcount.h"

namespace {

// The tests compare against the first entry, and the program runs the last one.
template <typename Function>
void expect_portable_first(KernelVariants<Function> variants) {
  ASSERT_FALSE(variants.empty());
  EXPECT_STREQ(variants.front().name, "portable");
  std::set<std::string> names;
  for (const auto& variant : variants) EXPECT_TRUE(names.insert(variant.name).second) << variant.name;
}

TEST(KernelVariants, PortableBuildComesFirst) {
  expect_portable_first(simple_allele_count_variants());
  expect_portable_first(allele_packing_variants());
  expect_portable_first(joint_ones_variants());
}

// Exactly the bytes of the row, so that a sanitised build catches any read beyond them.
std::vector<char> exact_bytes(const std::string& row) { return std::vector<char>(row.begin(), row.end()); }

// "a a ... a" of random alleles, without a line end.
std::string usual_body(std::mt19937& random, int32_t alleles) {
  std::string body;
  for (int32_t k = 0; k < alleles; ++k) {
    if (k > 0) body += ' ';
    body += static_cast<char>('0' + (random() & 1));
  }
  return body;
}

// Lengths around the 8-byte words and the 16-, 32- and 64-byte vectors of the faster builds.
std::vector<int32_t> allele_counts() {
  std::vector<int32_t> counts;
  for (int32_t n = 1; n <= 70; ++n) counts.push_back(n);
  for (const int32_t n : {127, 128, 129, 255, 256, 257, 511, 512, 513}) counts.push_back(n);
  return counts;
}

struct LineEnd {
  const char* bytes;
  bool simple;  // whether a usual body followed by it is still of the usual shape
};

const LineEnd kLineEnds[] = {
    {"", true},      {"\n", true},     {"\r\n", true},
    {"\r", true},  // a last line without its newline keeps its carriage return out of the count
    {" \n", false},  {" \r\n", false}, {"\r\r\n", false}, {"\n\n", false}, {"\n\r", false},
};

// Positions of the body to spoil: every byte of short rows; the ends and both sides of every 8-byte
// word boundary of long ones.
std::vector<size_t> spoilt_positions(size_t body_size) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < body_size; ++i) {
    if (body_size <= 160 || i < 4 || i + 4 >= body_size || i % 8 == 0 || i % 8 == 7) positions.push_back(i);
  }
  return positions;
}

// Bytes put in place of one byte of the body, or before it: the alleles and the blank themselves,
// and near misses that share bits with them.
const char kStrayBytes[] = {'0', '1', ' ', '2', 'x', '#', '\0', '\t', '\r', '\n',
                            '!', '/', 'p', '\xA0', '\xB0', '\xB1', '\xFF'};

template <typename Check>
void for_each_shape_row(Check check) {
  std::mt19937 random(17);
  for (const int32_t alleles : allele_counts()) {
    const std::string body = usual_body(random, alleles);
    for (const LineEnd& end : kLineEnds) {
      check(body + end.bytes, end.simple ? alleles : -1);
    }
    for (const size_t position : spoilt_positions(body.size())) {
      const bool allele_slot = position % 2 == 0;
      for (const char stray : kStrayBytes) {
        std::string replaced = body;
        replaced[position] = stray;
        const bool still_simple = allele_slot ? stray == '0' || stray == '1' : stray == ' ';
        check(replaced + "\n", still_simple ? alleles : -1);
        std::string inserted = body;
        inserted.insert(position, 1, stray);  // a byte more: two blanks, a two-character token ...
        check(inserted + "\r\n", -1);
      }
    }
  }
  for (const char* degenerate : {"", "\n", "\r\n", "\r", " ", " \n", "0 ", "\n0"}) check(degenerate, -1);
}

// The row as printable text, for a failure message.
std::string shown(const std::string& row) {
  std::string text;
  for (const char c : row.substr(0, 80)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += {'\\', 'x', "0123456789ABCDEF"[byte >> 4], "0123456789ABCDEF"[byte & 15]};
    }
  }
  return text + (row.size() > 80 ? "..." : "") + " (" + std::to_string(row.size()) + " bytes)";
}

TEST(KernelVariants, ShapeScansAgreeWithTheByteByByteScan) {
  const auto variants = simple_allele_count_variants();
  int64_t rows = 0;
  for_each_shape_row([&](const std::string& row, int64_t expected) {
    if (HasFatalFailure()) return;  // one mismatch is enough to read
    ++rows;
    const std::vector<char> bytes = exact_bytes(row);
    const int64_t portable = variants.front().function(bytes.data(), bytes.size());
    ASSERT_EQ(portable, expected) << shown(row);
    for (const auto& variant : variants) {
      ASSERT_EQ(variant.function(bytes.data(), bytes.size()), portable) << variant.name << ": " << shown(row);
    }
    ASSERT_EQ(count_simple_alleles(bytes.data(), bytes.size()), portable) << shown(row);
  });
  if (!HasFatalFailure()) {
    EXPECT_GT(rows, 100000);
  }
}

struct AlleleFill {
  const char* name;
  char allele;  // every allele this one, or random ones for 0
};

const AlleleFill kAlleleFills[] = {{"random", 0}, {"all 0", '0'}, {"all 1", '1'}};

TEST(KernelVariants, PackingsAgreeBitForBit) {
  const auto variants = allele_packing_variants();
  std::mt19937 random(23);
  for (const int32_t alleles : allele_counts()) {
    for (const AlleleFill& fill : kAlleleFills) {
      std::string body = usual_body(random, alleles);
      for (size_t i = 0; fill.allele != 0 && i < body.size(); i += 2) body[i] = fill.allele;
      const std::vector<char> bytes = exact_bytes(body);
      const size_t words = allele_words(alleles);
      // One guard word past the row, and every word dirty beforehand.
      std::vector<uint64_t> expected(words + 1, ~uint64_t{0});
      variants.front().function(bytes.data(), alleles, expected.data());
      for (int32_t k = 0; k < alleles; ++k) {
        ASSERT_EQ(expected[k / 64] >> (k % 64) & 1, static_cast<uint64_t>(body[2 * k] - '0')) << fill.name << " " << alleles;
      }
      if (alleles % 64 != 0) {
        ASSERT_EQ(expected[words - 1] >> (alleles % 64), 0u) << fill.name << " " << alleles;
      }
      ASSERT_EQ(expected[words], ~uint64_t{0}) << fill.name << " " << alleles;
      for (const auto& variant : variants) {
        std::vector<uint64_t> bits(words + 1, ~uint64_t{0});
        variant.function(bytes.data(), alleles, bits.data());
        ASSERT_EQ(bits, expected) << variant.name << " " << fill.name << " " << alleles;
      }
    }
  }
}

struct BitFill {
  const char* name;
  uint64_t set;  // every word of both rows this, when not 0
  bool dense;    // half the bits of b set rather than one in sixteen
};

const BitFill kBitFills[] = {{"dense", 0, true}, {"sparse", 0, false}, {"all ones", ~uint64_t{0}, false}};

TEST(KernelVariants, JointCountsAgree) {
  const auto variants = joint_ones_variants();
  std::mt19937_64 random(29);
  std::vector<size_t> sizes;
  for (size_t words = 0; words <= 40; ++words) sizes.push_back(words);
  for (const size_t words : {63, 64, 65, 127, 129, 255, 1001}) sizes.push_back(words);
  for (const size_t words : sizes) {
    for (const BitFill& fill : kBitFills) {
      std::vector<uint64_t> a(words), b(words);
      for (size_t i = 0; i < words; ++i) {
        const uint64_t sparse = random() & random() & random() & random();
        a[i] = fill.set != 0 ? fill.set : random();
        b[i] = fill.set != 0 ? fill.set : fill.dense ? random() : sparse;
      }
      int32_t expected = 0;
      for (size_t i = 0; i < words; ++i) expected += std::popcount(a[i] & b[i]);
      ASSERT_EQ(variants.front().function(a.data(), b.data(), words), expected) << fill.name << " " << words;
      for (const auto& variant : variants) {
        ASSERT_EQ(variant.function(a.data(), b.data(), words), expected) << variant.name << " " << fill.name << " " << words;
        // Rows need not start on a vector boundary.
        if (words > 1) {
          ASSERT_EQ(variant.function(a.data() + 1, b.data() + 1, words - 1),
                    expected - std::popcount(a[0] & b[0]))
              << variant.name << " " << fill.name << " " << words;
        }
      }
      ASSERT_EQ(count_joint_ones(a.data(), b.data(), words), expected) << fill.name << " " << words;
    }
  }
}

}  // namespace
