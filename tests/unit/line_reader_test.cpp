// The pieces the line reader hands out: whole lines up to 19,999,999 characters, longer lines
// split at that limit, a last line without a newline, and bytes after a NUL kept in the piece.

#include "line_reader.h"

#include "data_line.h"
#include "failure.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kLimit = 19'999'999;
static_assert(kMaxPieceChars == kLimit);

// All pieces of a file, each copied out.
std::vector<std::string> pieces_of(const std::string& content) {
  ScratchDir dir;
  const std::string path = dir.file("input.txt");
  write_file(path, content);
  InputFile input(path.c_str());
  LineReader reader(input);
  std::vector<std::string> pieces;
  LineView piece;
  while (reader.next(piece)) pieces.emplace_back(piece.data, piece.size);
  return pieces;
}

// Text of `length` characters without newline, varied so that a shifted piece shows.
std::string varied(size_t length, size_t seed) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return text;
}

void expect_pieces(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].size(), want[i].size()) << "piece " << i;
    EXPECT_TRUE(got[i] == want[i]) << "piece " << i << " differs";
  }
}

TEST(LineReader, LineAtTheLimitThenItsNewlineAlone) {
  const std::string line = varied(kLimit, 0);
  const std::vector<std::string> got = pieces_of(line + "\nnext\n");
  expect_pieces(got, {line, "\n", "next\n"});
  EXPECT_FALSE(is_data_line(LineView{got[1].data(), got[1].size()}));
}

TEST(LineReader, LineOneBelowTheLimitIsOnePiece) {
  const std::string line = varied(kLimit - 1, 3);
  expect_pieces(pieces_of(line + "\n"), {line + "\n"});
}

TEST(LineReader, LongerLineSplitsIntoPiecesOfTheLimit) {
  // A short line first, so that the long one starts inside the first block.
  const std::string line = varied(2 * kLimit + 3, 5);
  expect_pieces(pieces_of("ab\n" + line + "\nlast\n"),
                {"ab\n", line.substr(0, kLimit), line.substr(kLimit, kLimit), line.substr(2 * kLimit) + "\n",
                 "last\n"});
}

TEST(LineReader, ManyLinesAcrossBlockBoundaries) {
  std::string content;
  std::vector<std::string> want;
  for (size_t i = 0; content.size() < 3'000'000; ++i) {
    std::string line = varied((i * 7919) % 70'000, i) + "\n";
    content += line;
    want.push_back(std::move(line));
  }
  expect_pieces(pieces_of(content), want);
}

TEST(LineReader, LastLineWithoutNewline) {
  expect_pieces(pieces_of("0 1\n1 0"), {"0 1\n", "1 0"});
  expect_pieces(pieces_of("x"), {"x"});
  expect_pieces(pieces_of(""), {});
}

TEST(LineReader, NulByteStaysInThePieceButEndsTheTokens) {
  const std::string content("0\0 1\n1 1\n", 9);
  const std::vector<std::string> got = pieces_of(content);
  expect_pieces(got, {std::string("0\0 1\n", 5), "1 1\n"});
  const LineView first{got[0].data(), got[0].size()};
  EXPECT_TRUE(is_data_line(first));
  EXPECT_EQ(count_tokens(first), 1);
}

TEST(LineReader, MissingFileFailsWithItsPath) {
  const std::string path = "/nonexistent-dir/input.txt";
  InputFile input(path.c_str());
  try {
    LineReader reader(input);
    FAIL() << "opened a missing file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.message, "Cannot read file " + path + "\n");
  }
}

}  // namespace
