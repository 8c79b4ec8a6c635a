// Token conversions and the data-line rule on single pieces, and the comparator that sorts the
// causal samples.

#include "data_line.h"
#include "failure.h"
#include "file_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

LineView view(std::string_view text) { return LineView{text.data(), text.size()}; }

std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  TokenCursor cursor(view(text));
  std::string_view token;
  while (cursor.next(token)) tokens.emplace_back(token);
  return tokens;
}

struct IntCase {
  std::string_view token;
  int32_t value;
};

TEST(TokenToInt, ReadsLikeAtoiAndSaturates) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const IntCase cases[] = {
      {"5", 5},
      {"5 rs17", 5},  // the text after the number is ignored
      {"+5", 5},
      {"5.9", 5},
      {"12abc", 12},
      {"rs5", 0},
      {"x", 0},
      {"", 0},
      {"-", 0},
      {"+-5", 0},
      {"0x10", 0},
      {"-2", -2},
      {" 7", 7},
      {"\r12", 12},  // CR is white space to atoi, though no token delimiter
      {"\t\n\v\f 3", 3},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      {"2147483648", kMax},
      {"-2147483649", kMin},
      {"4294967297", kMax},  // would wrap to 1
      {"99999999999", kMax},
      {"-99999999999", kMin},
      {"000000000000000000000042", 42},  // leading zeros do not count towards saturation
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(token_to_int(c.token), c.value) << "token \"" << c.token << "\"";
  }
}

// An index past the 32-bit range must stay past it: held at 2147483647 it would name the last SNP
// of a panel that large.
TEST(TokenToIndex, ReadsLikeAtoiWithoutClampingIntoTheIndexRange) {
  const struct {
    std::string_view token;
    int64_t value;
  } cases[] = {
      {"5", 5}, {"+5 rs17", 5}, {"12abc", 12}, {"rs5", 0}, {"-2", -2}, {"\r12", 12},
      {"2147483647", 2147483647}, {"2147483648", 2147483648}, {"4294967297", 4294967297},
      {"-2147483649", -2147483649},
  };
  for (const auto& c : cases) EXPECT_EQ(token_to_index(c.token), c.value) << "token \"" << c.token << "\"";
  EXPECT_GT(token_to_index("99999999999999999999999999"), int64_t{2147483647});
  EXPECT_LT(token_to_index("-99999999999999999999999999"), int64_t{-2147483648});
}

// The guard on the data-line counters, at the counter: a file of 2^31 lines is no test fixture.
TEST(CountDataLine, StopsBeforeTheCountLeavesThe32BitRange) {
  int32_t count = 2147483646;
  count_data_line(count, "tags.txt");
  EXPECT_EQ(count, 2147483647);
  try {
    count_data_line(count, "tags.txt");
    FAIL() << "no failure past 2147483647 data lines";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Input file tags.txt has more than 2147483647 data lines\n");
  }
  EXPECT_EQ(count, 2147483647);
  int64_t wide = 2147483647;  // the reference's count is wider, but holds 32-bit indices all the same
  EXPECT_THROW(count_data_line(wide, "ref.hap"), Failure);
}

TEST(TokenToInt, FirstTokenOfATagLine) {
  const std::vector<std::string> tokens = tokens_of("5 rs17\n");
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(token_to_int(tokens[0]), 5);
}

TEST(TokenToDouble, StopsAtTheEndOfTheToken) {
  // Each token is a view of the front of a longer text that would read as another number.
  const std::string text = "2.5e3";
  EXPECT_EQ(token_to_double(std::string_view(text).substr(0, 3)), 2.5);
  const std::string digits = "12";
  EXPECT_EQ(token_to_double(std::string_view(digits).substr(0, 1)), 1.0);
  // A long token takes another path; it must stop at its end too.
  const std::string long_text = std::string(150, '0') + "79";
  EXPECT_EQ(token_to_double(std::string_view(long_text).substr(0, 151)), 7.0);
}

TEST(TokenToDouble, ReadsLikeAtof) {
  EXPECT_EQ(token_to_double("1.5"), 1.5);
  EXPECT_EQ(token_to_double("1.5\r"), 1.5);
  EXPECT_EQ(token_to_double(" 2.5"), 2.5);
  EXPECT_EQ(token_to_double("1e3x"), 1000.0);
  EXPECT_EQ(token_to_double("#note"), 0.0);
  EXPECT_EQ(token_to_double("\r"), 0.0);
  EXPECT_EQ(token_to_double(""), 0.0);
  EXPECT_EQ(token_to_double("1e309"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(token_to_double("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(token_to_double("nan")));
}

struct LineCase {
  std::string_view text;
  bool data_line;
  std::vector<std::string> tokens;
};

TEST(DataLineRule, TokensAndDataLines) {
  using namespace std::string_view_literals;
  const LineCase cases[] = {
      {"0 1 1\n", true, {"0", "1", "1"}},
      {" \t0\t\t1  \n", true, {"0", "1"}},
      {"0 # 1\n", true, {"0", "#", "1"}},  // a later '#' is an ordinary character
      {"#\n", false, {"#"}},
      {"  \t#x 1\n", false, {"#x", "1"}},
      {"\n", false, {}},
      {" \t \n", false, {}},
      {"", false, {}},
      {"0 1\r\n", true, {"0", "1\r"}},
      {"0 1 \r\n", true, {"0", "1", "\r"}},
      {"\r\n", true, {"\r"}},
      {"0\0 1\n"sv, true, {"0"}},  // the text ends at the NUL byte
      {"\0 1\n"sv, false, {}},
      {" \0 1\n"sv, false, {}},
  };
  for (const LineCase& c : cases) {
    const std::string shown = std::string(c.text);
    EXPECT_EQ(is_data_line(view(c.text)), c.data_line) << "line \"" << shown << "\"";
    EXPECT_EQ(tokens_of(c.text), c.tokens) << "line \"" << shown << "\"";
    EXPECT_EQ(count_tokens(view(c.text)), static_cast<int64_t>(c.tokens.size())) << "line \"" << shown << "\"";
  }
}

TEST(CompareInt, ExtremesWithoutOverflow) {
  const int32_t low = std::numeric_limits<int32_t>::min();
  const int32_t high = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(compare_int(&low, &high), -1);
  EXPECT_EQ(compare_int(&high, &low), 1);
  EXPECT_EQ(compare_int(&low, &low), 0);
  EXPECT_EQ(compare_int(&high, &high), 0);

  std::vector<int32_t> values = {high, 0, low, -1, 1, high, low};
  std::qsort(values.data(), values.size(), sizeof(int32_t), compare_int);
  EXPECT_EQ(values, (std::vector<int32_t>{low, low, -1, 0, 1, high, high}));
}

}  // namespace
