#pragma once
// The data-line rule shared by every pass of both programs: a piece is split into tokens at
// blanks, tabs and newlines (a carriage return is an ordinary character), its text ends at its
// first NUL byte as C string functions see it, and it is a data line when it has a first token
// that does not begin with '#'.

#include <cstdint>
#include <string>
#include <string_view>

#include "failure.h"
#include "line_reader.h"

inline bool is_token_delimiter(char c) { return c == ' ' || c == '\t' || c == '\n'; }

class TokenCursor {
 public:
  explicit TokenCursor(LineView line) : next_(line.data), end_(line.data + line.size) {}

  // The next token; false when the text has no more.
  bool next(std::string_view& token) {
    while (next_ < end_ && is_token_delimiter(*next_)) ++next_;
    if (next_ == end_ || *next_ == '\0') {
      end_ = next_;
      return false;
    }
    const char* start = next_;
    while (next_ < end_ && !is_token_delimiter(*next_) && *next_ != '\0') ++next_;
    token = std::string_view(start, static_cast<size_t>(next_ - start));
    return true;
  }

 private:
  const char* next_;
  const char* end_;
};

// The first character of the first token, or '\0' when the text has no token.
inline char first_token_char(LineView line) {
  const char* p = line.data;
  const char* end = p + line.size;
  while (p < end && is_token_delimiter(*p)) ++p;
  return p < end ? *p : '\0';
}

inline bool is_data_line(LineView line) {
  const char c = first_token_char(line);
  return c != '\0' && c != '#';
}

// Reads pieces until the next data line; false at the end of the file.
inline bool next_data_line(LineReader& reader, LineView& line) {
  while (reader.next(line)) {
    if (is_data_line(line)) return true;
  }
  return false;
}

// Counts one more data line of the file at `path`. Every count and index of a run is a 32-bit
// signed integer, so a file with more data lines than that range holds ends the run.
inline constexpr int64_t kMaxDataLines = 2'147'483'647;
[[noreturn]] void fail_too_many_data_lines(const char* path);
template <typename Count>
void count_data_line(Count& count, const char* path) {
  if (count >= kMaxDataLines) fail_too_many_data_lines(path);
  ++count;
}

// A checking pass: reads the whole file, refusing NUL bytes, counts its data lines and hands each
// to `check` with its 0-based ordinal. Fails with `empty_message` when the file holds no data line.
// Returns the count.
template <typename Check>
int32_t check_data_lines(InputFile& file, const char* empty_message, Check&& check) {
  LineReader reader(file, NulBytes::kRefused);
  LineView line;
  int32_t lines = 0;
  while (reader.next(line)) {
    if (!is_data_line(line)) continue;
    check(line, lines);
    count_data_line(lines, file.path());
  }
  reader.finish();
  if (lines == 0) fail(empty_message);
  return lines;
}

// Counts every token of the text.
int64_t count_tokens(LineView line);

// The C library's atoi on a token (leading white space, a sign, decimal digits, then anything),
// except that a value beyond the 32-bit range saturates instead of wrapping.
int32_t token_to_int(std::string_view token);

// An SNP index as atoi reads it, but never clamped into the 32-bit range: a value past it stays
// past it, so that it cannot pass for a valid index.
int64_t token_to_index(std::string_view token);

// The C library's atof on a token: the longest prefix that forms a number, else 0.0.
double token_to_double(std::string_view token);
