// The reference check takes lines of the usual shape at their known length; lines of another shape
// or length, anywhere and across read-block borders, must still be found and measured exactly.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "causal_file.h"
#include "data_line.h"
#include "failure.h"
#include "reference_file.h"
#include "run_program.h"

namespace {

std::string usual_line(int32_t alleles, int32_t seed) {
  std::string line;
  for (int32_t k = 0; k < alleles; ++k) {
    if (k > 0) line += ' ';
    line += static_cast<char>('0' + ((k * 7 + seed) % 3 == 0));
  }
  return line + '\n';
}

struct ReferenceCase {
  const char* name;
  int32_t alleles;
  int32_t usual_lines;        // lines of the usual shape before the odd line
  std::string odd_line;       // "" for none; "@K+1" for a usual-shape line one allele longer
  const char* failure;        // nullptr when the file passes
};

class ReferenceCheck : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceCheck, FindsEveryLineAndItsOffset) {
  const ReferenceCase& c = GetParam();
  std::string content;
  std::vector<uint64_t> expected_offsets;
  // Enough lines of ~10 KB to cross several 256 KiB read blocks.
  for (int32_t i = 0; i < c.usual_lines; ++i) {
    expected_offsets.push_back(content.size());
    content += usual_line(c.alleles, i);
  }
  std::string odd = c.odd_line == "@K+1" ? usual_line(c.alleles + 1, 0) : c.odd_line;
  if (!odd.empty()) {
    if (odd[0] != '#' && odd != "\n") expected_offsets.push_back(content.size());
    content += odd;
  }
  expected_offsets.push_back(content.size());
  content += usual_line(c.alleles, 99);
  content.pop_back();  // the last line has no newline

  ScratchDir dir;
  write_file(dir.file("reference.hap"), content);
  const std::string path = dir.file("reference.hap");
  InputFile reference(path.c_str());
  std::vector<uint64_t> offsets;
  if (c.failure != nullptr) {
    try {
      check_reference_file(reference, &offsets);
      FAIL() << "expected " << c.failure;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, c.failure);
    }
    return;
  }
  const ReferenceShape shape = check_reference_file(reference, &offsets);
  EXPECT_EQ(shape.haplotypes, c.alleles);
  EXPECT_EQ(shape.snps, static_cast<int64_t>(expected_offsets.size()));
  EXPECT_EQ(offsets, expected_offsets);
}

constexpr const char* kCountMessage = "# of haplotypes has to be the same for all SNPs\n";
constexpr const char* kAlleleMessage = "Only 0 and 1 are allowed in the reference data\n";

const ReferenceCase kCases[] = {
    {"all_usual", 5008, 120, "", nullptr},
    {"one_allele_per_line", 1, 2000, "", nullptr},
    {"comment_between", 5008, 60, "# a comment\n", nullptr},
    {"blank_line_between", 5008, 60, "\n", nullptr},
    {"tabs_between", 3, 500, "0\t1\t1\n", nullptr},
    {"crlf_line", 3, 500, "0 1 1\r\n", nullptr},
    {"longer_usual_line", 5008, 60, "@K+1", kCountMessage},
    {"shorter_line", 3, 500, "0 1\n", kCountMessage},
    {"same_length_other_count", 3, 500, "01 1 \n", kCountMessage},
    {"allele_2_at_usual_length", 3, 500, "0 2 1\n", kAlleleMessage},
    {"blank_before_newline", 3, 500, "0 1 1 \n", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Lines, ReferenceCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A reference file holds at most 2147483647 SNPs. An index one past that must be refused by the
// index readers themselves: clamped into 32 bits, it would pass for the last SNP of such a file.
TEST(SnpIndices, IndexPastTheLargestPanelIsOutOfRange) {
  struct Reader {
    const char* name;
    void (*read)(InputFile&, int64_t, std::span<int32_t>);
    const char* message;
  };
  const Reader readers[] = {
      {"tags", read_tag_indices,
       "Tag SNP indices have to increase and lie between 1 and the # of SNPs in the reference file\n"},
      {"causal SNPs", read_causal_indices,
       "Causal SNP indices cannot decrease and have to lie between 1 and the # of SNPs in the reference file\n"},
  };
  for (const Reader& reader : readers) {
    SCOPED_TRACE(reader.name);
    ScratchDir dir;
    const std::string path = dir.file("indices.txt");
    std::vector<int32_t> index(1);

    write_file(path, "2147483647\n");
    InputFile largest(path.c_str());
    reader.read(largest, kMaxDataLines, index);
    EXPECT_EQ(index[0], 2147483646);

    write_file(path, "2147483648\n");
    InputFile past(path.c_str());
    try {
      reader.read(past, kMaxDataLines, index);
      ADD_FAILURE() << "index 2147483648 accepted as " << index[0];
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, reader.message);
    }
  }
}

}  // namespace
