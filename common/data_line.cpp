#include "data_line.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "failure.h"

void fail_too_many_data_lines(const char* path) {
  fail_format("Input file %s has more than 2147483647 data lines\n", path);
}

int64_t count_tokens(LineView line) {
  TokenCursor cursor(line);
  std::string_view token;
  int64_t count = 0;
  while (cursor.next(token)) ++count;
  return count;
}

namespace {
bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atoi's reading (leading white space, a sign, decimal digits, then anything), with the
// magnitude held at `limit` once it reaches it.
int64_t leading_integer(std::string_view token, int64_t limit) {
  size_t i = 0;
  while (i < token.size() && is_c_space(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  int64_t magnitude = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    magnitude = std::min<int64_t>(magnitude * 10 + (token[i] - '0'), limit);
  }
  return negative ? -magnitude : magnitude;
}
}  // namespace

int32_t token_to_int(std::string_view token) {
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  return static_cast<int32_t>(std::min<int64_t>(leading_integer(token, kLimit), kLimit - 1));
}

int64_t token_to_index(std::string_view token) { return leading_integer(token, int64_t{1} << 40); }

double token_to_double(std::string_view token) {
  // strtod needs a terminated text, and a token ends where its delimiter was.
  char small[128];
  if (token.size() < sizeof small) {
    token.copy(small, token.size());
    small[token.size()] = '\0';
    return std::strtod(small, nullptr);
  }
  const std::string text(token);
  return std::strtod(text.c_str(), nullptr);
}
