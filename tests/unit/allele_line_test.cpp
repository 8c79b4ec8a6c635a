// The fast scan of the usual "0 1 0 ... 1\n" shape must agree with the tokeniser on every line,
// the usual shape and its near misses alike.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "allele_line.h"
#include "data_line.h"

namespace {

struct TokenisedRow {
  int64_t tokens = 0;
  bool all_alleles = true;  // every token begins with '0' or '1'
  std::vector<uint64_t> bits;
};

// Builds the expected result with the general tokeniser. Every token is counted, but only the
// first `haplotypes` set a bit. Token k sets bit k % 64 of word k / 64 when it begins with '1', so
// token 70 sets bit 6 of word 1. Only the first character is tested, so a token "10" still counts
// as an allele.
TokenisedRow tokenise(const std::string& line, int32_t haplotypes) {
  TokenisedRow row;
  row.bits.assign(allele_words(haplotypes), 0);
  TokenCursor cursor(LineView{line.data(), line.size()});
  std::string_view token;
  while (cursor.next(token)) {
    if (token[0] != '0' && token[0] != '1') row.all_alleles = false;
    if (row.tokens < haplotypes && token[0] == '1') row.bits[row.tokens / 64] |= uint64_t{1} << (row.tokens % 64);
    ++row.tokens;
  }
  return row;
}

// Single-digit alleles joined by one blank and ended by '\n'. Three alleles give a line like "0 1
// 1\n", six characters long.
std::string usual_line(std::mt19937& random, int32_t alleles) {
  std::string line;
  for (int32_t k = 0; k < alleles; ++k) {
    if (k > 0) line += ' ';
    line += static_cast<char>('0' + (random() & 1));
  }
  return line + '\n';
}

using Mutation = std::string (*)(std::string, std::mt19937&);

struct MutationCase {
  const char* name;
  Mutation mutate;
};

// An index before the final '\n', so a mutation never removes it. The line must hold at least two
// characters; the shortest usual line, "0\n", does.
size_t somewhere(const std::string& line, std::mt19937& random) { return random() % (line.size() - 1); }

// Mutations that search for a blank leave a one-allele line unchanged. Clearing the low bit keeps
// allele_2 on an even index, which always holds a digit in a usual line.
const MutationCase kMutations[] = {
    {"usual", [](std::string l, std::mt19937&) { return l; }},
    {"no_final_newline", [](std::string l, std::mt19937&) { l.pop_back(); return l; }},
    {"crlf", [](std::string l, std::mt19937&) { l.insert(l.size() - 1, 1, '\r'); return l; }},
    {"blank_before_crlf", [](std::string l, std::mt19937&) { l.insert(l.size() - 1, " \r"); return l; }},
    {"trailing_blank", [](std::string l, std::mt19937&) { l.insert(l.size() - 1, 1, ' '); return l; }},
    {"leading_blank", [](std::string l, std::mt19937&) { return " " + l; }},
    {"tab_separator", [](std::string l, std::mt19937& r) { auto i = l.find(' ', somewhere(l, r)); if (i != std::string::npos) l[i] = '\t'; return l; }},
    {"double_blank", [](std::string l, std::mt19937& r) { auto i = l.find(' ', somewhere(l, r)); if (i != std::string::npos) l.insert(i, 1, ' '); return l; }},
    {"two_character_token", [](std::string l, std::mt19937& r) { auto i = l.find(' ', somewhere(l, r)); if (i != std::string::npos) l.insert(i, 1, '0'); return l; }},
    {"allele_2", [](std::string l, std::mt19937& r) { size_t i = somewhere(l, r) & ~size_t{1}; l[i] = '2'; return l; }},
    {"nul_byte", [](std::string l, std::mt19937& r) { l[somewhere(l, r)] = '\0'; return l; }},
    {"comment", [](std::string l, std::mt19937&) { l[0] = '#'; return l; }},
    {"carriage_return_only", [](std::string, std::mt19937&) { return std::string("\r\n"); }},
};

class AlleleLine : public ::testing::TestWithParam<MutationCase> {};

TEST_P(AlleleLine, FastScanAgreesWithTheTokeniser) {
  // The fixed seed gives every instantiation the same lines on each run.
  std::mt19937 random(7);
  // Lengths around the 16- and 64-allele strides of the vector code, and a long line.
  for (const int32_t alleles : {1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 5008}) {
    for (int trial = 0; trial < 8; ++trial) {
      const std::string line = GetParam().mutate(usual_line(random, alleles), random);
      const TokenisedRow expected = tokenise(line, alleles);
      const LineView view{line.data(), line.size()};

      // A negative count means the fast scan declined the line. When it accepts one, its count
      // must equal the tokeniser's and every token must be an allele.
      const int64_t simple = count_simple_alleles(line.data(), line.size());
      if (simple >= 0) {
        EXPECT_EQ(simple, expected.tokens) << alleles;
        EXPECT_TRUE(expected.all_alleles) << alleles;
      }
      // Starting from all ones exposes any bit that parse_allele_bits leaves set. The bits are
      // compared only when the line held every allele.
      std::vector<uint64_t> bits(allele_words(alleles), ~uint64_t{0});
      EXPECT_EQ(parse_allele_bits(view, alleles, bits.data()), expected.tokens) << alleles;
      if (expected.tokens >= alleles) {
        EXPECT_EQ(bits, expected.bits) << alleles;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, AlleleLine, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return std::string(info.param.name); });

// A blank before "\r\n" and a bare "\r\n" are refused. A last allele without a newline is
// accepted.
TEST(AlleleLine, UsualShapesTakeTheFastScan) {
  EXPECT_EQ(count_simple_alleles("0 1 1\n", 6), 3);
  EXPECT_EQ(count_simple_alleles("0 1 1\r\n", 7), 3);
  EXPECT_EQ(count_simple_alleles("1", 1), 1);
  EXPECT_EQ(count_simple_alleles("0 1 \r\n", 6), -1);
  EXPECT_EQ(count_simple_alleles("\r\n", 2), -1);
}

}  // namespace
