#include "data_line.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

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
}  // namespace

int32_t token_to_int(std::string_view token) {
  size_t i = 0;
  while (i < token.size() && is_c_space(token[i])) ++i;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    magnitude = std::min<int64_t>(magnitude * 10 + (token[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min<int64_t>(magnitude, kLimit - 1));
}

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
