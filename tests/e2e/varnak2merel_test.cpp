// End-to-end runs of varnak2merel: what lands in the output file, on standard error and in the
// exit status, and that a failed run never creates or damages a file.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace {

const std::string kFixtures = std::string(FIXTURES_DIR) + "/varnak2merel";
const std::string kUsage = "usage:\n      ./varnak2merel [reference file] [tag file] [output file]\n";
const std::string kIndexMessage =
    "Tag SNP indices have to increase and lie between 1 and the # of SNPs in the reference file\n";

// The data lines of five_snps_among_comments.hap, exactly as they stand in the file.
const std::string kSnp1 = "0 1 1 0\n";
const std::string kSnp2 = "   1\t0  1\t1\r\n";
const std::string kSnp3 = "1 1 0 0\n";
const std::string kSnp4 = "0 0 0 1\n";
const std::string kSnp5 = "1 0 10 0.5";  // the last line, without a newline

// "$F/" stands for the fixture directory, "$S/" for the run's scratch directory.
std::string expand(const std::string& text, const ScratchDir& scratch) {
  return scratch.expand(replace_all(text, "$F/", kFixtures + "/"));
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> existing_output;  // written to $S/out before the run
  std::optional<std::string> output;           // content of $S/out after the run; none: no file
  std::string err;
  int status;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kRef = "$F/five_snps_among_comments.hap";
const std::string kOut = "$S/out";
const std::string kOld = "old content that is longer than any output of these runs\n";

const std::vector<Case> kCases = {
    // The argument count comes before everything, so nothing is opened or created.
    {"no_arguments", {}, std::nullopt, std::nullopt, kUsage, 255},
    {"two_arguments", {kRef, kOut}, std::nullopt, std::nullopt, kUsage, 255},
    {"four_arguments", {kRef, "$F/first.tags", kOut, "extra"}, std::nullopt, std::nullopt, kUsage, 255},

    // Failures, in the order of the checks: the first decides the message.
    {"missing_reference_before_missing_tags", {"$S/no.hap", "$S/no.tags", kOut}, std::nullopt, std::nullopt,
     "Cannot read file $S/no.hap\n", 255},
    {"empty_reference", {"$F/empty.hap", "$S/no.tags", kOut}, kOld, kOld, "Reference file empty\n", 255},
    {"comments_only_reference", {"$F/comments_only.hap", "$F/first.tags", kOut}, std::nullopt, std::nullopt,
     "Reference file empty\n", 255},
    {"bad_allele", {"$F/allele_2.hap", "$S/no.tags", kOut}, kOld, kOld,
     "Only 0 and 1 are allowed in the reference data\n", 255},
    {"haplotype_count_changes", {"$F/haplotype_count_changes.hap", "$F/first.tags", kOut}, std::nullopt,
     std::nullopt, "# of haplotypes has to be the same for all SNPs\n", 255},
    {"missing_tags", {kRef, "$S/no.tags", kOut}, kOld, kOld, "Cannot read file $S/no.tags\n", 255},
    {"empty_tags", {kRef, "$F/empty.tags", kOut}, std::nullopt, std::nullopt, "Tag SNP file empty\n", 255},
    {"comments_only_tags", {kRef, "$F/comments_only.tags", kOut}, kOld, kOld, "Tag SNP file empty\n", 255},
    {"tag_error_before_unwritable_output", {kRef, "$F/empty.tags", "$S/no/out"}, std::nullopt, std::nullopt,
     "Tag SNP file empty\n", 255},
    {"index_past_last_snp", {kRef, "$F/past_last_snp.tags", kOut}, kOld, kOld, kIndexMessage, 255},
    {"index_zero", {kRef, "$F/zero.tags", kOut}, std::nullopt, std::nullopt, kIndexMessage, 255},
    {"index_repeated", {kRef, "$F/repeated.tags", kOut}, kOld, kOld, kIndexMessage, 255},
    {"index_decreasing", {kRef, "$F/decreasing.tags", kOut}, std::nullopt, std::nullopt, kIndexMessage, 255},
    {"output_in_missing_directory", {kRef, "$F/first.tags", "$S/no/out"}, std::nullopt, std::nullopt,
     "Cannot write to file $S/no/out\n", 255},

    // Copies: comment and blank lines never count and never reach the output.
    {"index_1_is_first_data_line", {kRef, "$F/first.tags", kOut}, std::nullopt, kSnp1, "", 0},
    {"blanks_tabs_cr_and_missing_newline_kept", {kRef, "$F/second_and_fifth.tags", kOut}, std::nullopt,
     kSnp2 + kSnp5, "", 0},
    {"every_snp_and_no_warning", {kRef, "$F/all_five.tags", kOut}, std::nullopt,
     kSnp1 + kSnp2 + kSnp3 + kSnp4 + kSnp5, "", 0},
    {"existing_output_replaced", {kRef, "$F/first.tags", kOut}, kOld, kSnp1, "", 0},
    // No valid reference holds a NUL byte; copying up to one would glue two lines together.
    {"nul_byte_refused", {"$F/nul_inside_line.hap", "$F/second_and_fifth.tags", kOut}, kOld, kOld,
     "Input file $F/nul_inside_line.hap holds a NUL byte on line 2\n", 255},
    {"extra_tag_tokens_ignored", {kRef, "$F/extra_tokens.tags", kOut}, std::nullopt, kSnp3, "", 0},
};

class varnak2merelRun : public testing::TestWithParam<Case> {};

TEST_P(varnak2merelRun, OutputMessageAndStatus) {
  const Case& c = GetParam();
  ScratchDir scratch;
  const std::string out = scratch.file("out");
  if (c.existing_output) write_file(out, *c.existing_output);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(expand(arg, scratch));

  const ProgramResult result = run_program(VARNAK2MEREL_BIN, args);

  EXPECT_EQ(result.err, expand(c.err, scratch));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, c.status);
  if (c.output) {
    ASSERT_TRUE(file_exists(out));
    EXPECT_EQ(read_file(out), *c.output);
  } else {
    EXPECT_FALSE(file_exists(out));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, varnak2merelRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Opening the output truncates it: an output that reaches an input by any name must be refused
// before that happens.
TEST(varnak2merel, RefusesOutputThatIsAnInput) {
  ScratchDir scratch;
  const std::string reference = scratch.file("ref.hap");
  const std::string tags = scratch.file("tags.txt");
  const std::string reference_text = read_file(kFixtures + "/five_snps_among_comments.hap");
  write_file(reference, reference_text);
  write_file(tags, "2\n");
  std::filesystem::create_symlink(reference, scratch.file("link_to_ref"));
  std::filesystem::create_hard_link(tags, scratch.file("hard_link_to_tags"));
  std::filesystem::create_directory(scratch.file("sub"));

  for (const std::string& output : {reference, tags, scratch.file("link_to_ref"),
                                    scratch.file("hard_link_to_tags"), scratch.file("sub/../ref.hap")}) {
    SCOPED_TRACE(output);
    const ProgramResult result = run_program(VARNAK2MEREL_BIN, {reference, tags, output});
    EXPECT_EQ(result.err, "Output file " + output + " is one of the input files\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(reference), reference_text);
    EXPECT_EQ(read_file(tags), "2\n");
  }
}

TEST(varnak2merel, FullDeviceIsAWriteFailureAndStaysInPlace) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const ProgramResult result =
      run_program(VARNAK2MEREL_BIN, {kFixtures + "/five_snps_among_comments.hap", kFixtures + "/all_five.tags",
                                     "/dev/full"});
  EXPECT_EQ(result.err, "Cannot write to file /dev/full\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
}

// An output reached through a link replaces the file the link leads to, with its permission bits,
// and the link stays as it was.
TEST(varnak2merel, OutputThroughALinkReplacesItsFile) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.file("real"));
  const std::string target = scratch.file("real/out.hap");
  const std::string kept = "an earlier output\n";
  write_file(target, kept);
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  std::filesystem::create_symlink("real/out.hap", scratch.file("link.hap"));

  const ProgramResult result = run_program(
      VARNAK2MEREL_BIN, {kFixtures + "/five_snps_among_comments.hap", kFixtures + "/second_and_fifth.tags",
                         scratch.file("link.hap")});

  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(read_file(target), kSnp2 + kSnp5);
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  ASSERT_TRUE(std::filesystem::is_symlink(scratch.file("link.hap")));
  EXPECT_EQ(std::filesystem::read_symlink(scratch.file("link.hap")), "real/out.hap");
  EXPECT_EQ(other_files(scratch.file("real"), {"out.hap"}), std::vector<std::string>{});
}

// What is not a regular file is written directly: here the pipe of standard output, through
// /proc/self/fd/1.
TEST(varnak2merel, WritesToAPipeThroughProcSelfFd) {
  const ProgramResult result = run_program(
      VARNAK2MEREL_BIN,
      {kFixtures + "/five_snps_among_comments.hap", kFixtures + "/second_and_fifth.tags", "/proc/self/fd/1"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kSnp2 + kSnp5);
}

// Lines as long as one read or longer: a selected line is written whole, newline included, or
// refused before the output is touched when its line holds more than one SNP.
TEST(varnak2merel, LinesAtAndPastTheReadLimit) {
  constexpr size_t kPiece = 19'999'999;  // the most characters one read takes
  ScratchDir scratch;
  const std::string out = scratch.file("out");
  auto run = [&](const std::string& reference, const std::string& tags) {
    write_file(scratch.file("ref.hap"), reference);
    write_file(scratch.file("tags.txt"), tags);
    return run_program(VARNAK2MEREL_BIN, {scratch.file("ref.hap"), scratch.file("tags.txt"), out});
  };
  auto alleles = [](size_t count, int seed) {
    std::string line;
    for (size_t k = 0; k < count; ++k) line += (k * 7 + static_cast<size_t>(seed)) % 3 ? "1 " : "0 ";
    line.back() = '\n';
    return line;
  };

  // 10,000,000 haplotypes: 19,999,999 characters and the newline, one SNP per line.
  const std::string widest = alleles(10'000'000, 0) + alleles(10'000'000, 1);
  ASSERT_EQ(widest.size(), 2 * (kPiece + 1));
  ProgramResult result = run(widest, "1\n2\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(read_file(out) == widest) << "lines not copied whole";

  // Two haplotypes: SNP 2 follows a read's worth of blanks on its line; SNPs 3 and 4 share one line.
  const std::string line2 = std::string(kPiece, ' ') + "1 0\n";
  const std::string line3 = "0" + std::string(kPiece - 2, ' ') + "1" + "1 1\n";
  const std::string reference = "0 1\n" + line2 + line3 + "1 1\n";
  result = run(reference, "1\n2\n5\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(read_file(out) == "0 1\n" + line2 + "1 1\n") << "lines not copied whole";

  // Either SNP of the shared line, the first or a later one, is refused before the output is touched.
  const std::string kept = "an earlier output\n";
  for (const int snp : {3, 4}) {
    write_file(out, kept);
    result = run(reference, "1\n" + std::to_string(snp) + "\n");
    EXPECT_EQ(result.err, "Reference line of tag SNP " + std::to_string(snp) +
                              " is longer than 19999999 characters and holds more than one SNP: it cannot be copied\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(read_file(out), kept);
  }
}

// The output is itself a reference file: the lines of the chosen SNPs of a real panel, which the
// simulator accepts.
TEST(varnak2merel, OutputOfTheExamplePanelIsAReferenceFileForVarnak) {
  ScratchDir scratch;
  const std::string panel = std::string(EXAMPLES_DIR) + "/reference.hap";
  write_file(scratch.file("picked.tags"), "1\n7\n15\n600\n");
  const std::string out = scratch.file("out.hap");
  const ProgramResult extracted = run_program(VARNAK2MEREL_BIN, {panel, scratch.file("picked.tags"), out});
  ASSERT_EQ(extracted.status, 0) << extracted.err;

  std::vector<std::string> panel_lines;
  const std::string panel_text = read_file(panel);
  for (size_t start = 0; start < panel_text.size();) {
    const size_t end = std::min(panel_text.find('\n', start), panel_text.size() - 1) + 1;
    panel_lines.push_back(panel_text.substr(start, end - start));
    start = end;
  }
  ASSERT_EQ(panel_lines.size(), 600u);  // a panel of data lines only, so SNP n is line n
  EXPECT_EQ(read_file(out), panel_lines[0] + panel_lines[6] + panel_lines[14] + panel_lines[599]);

  write_file(scratch.file("tags.txt"), "1\n2\n3\n");
  write_file(scratch.file("causal.txt"), "2 1.5\n4 2.0\n");
  write_file(scratch.file("n.txt"), "100 100\n");
  const ProgramResult simulated =
      run_program(VARNAK_BIN, {out, scratch.file("tags.txt"), scratch.file("causal.txt"), scratch.file("n.txt"),
                               "0.1", "0.05", "2", "10", "1"});
  EXPECT_EQ(simulated.err, "");
  EXPECT_EQ(simulated.status, 0);
  EXPECT_NE(simulated.out, "");
}

}  // namespace
