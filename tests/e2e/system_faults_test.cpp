// Inputs that are not plain files and faults of the system underneath, end to end: each must end
// the run with a message and status 255, leave nothing on standard output and no output file,
// and never hang.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "run_program.h"

namespace {

const std::string kChecks = FIXTURES_DIR "/checks/";
const std::string kPipe = " cannot be read more than once (a pipe, socket or terminal): give a regular file\n";

// "$S/" stands for the run's scratch directory, which holds:
//   fifo      a FIFO that nobody writes to
//   dir       a directory
//   ref.hap   a valid reference file (5 SNPs of 4 haplotypes)
//   n.txt     a valid N file of three lines of 8 bytes
//   out       the extractor's output path, never created by these runs
std::string expand(std::string text, const ScratchDir& scratch) {
  const std::string mark = "$S/";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
    text.replace(at, mark.size(), scratch.path() + "/");
  }
  return text;
}

// Makes the reads of `path` fail from byte `offset` on, once the file has been read to its end
// `after` times.
std::vector<std::string> read_fault(const std::string& path, int offset, int after = 0) {
  return {"LD_PRELOAD=" READ_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0", "READ_FAULT_PATH=" + path,
          "READ_FAULT_OFFSET=" + std::to_string(offset), "READ_FAULT_AFTER=" + std::to_string(after)};
}

struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string err;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> varnak_args(const std::string& ref, const std::string& tags, const std::string& n) {
  return {ref, tags, kChecks + "ok_causal.txt", n, "0.1", "0.05", "2", "20", "7"};
}

const std::string kRef = kChecks + "ok.hap";
const std::string kTags = kChecks + "ok_tags.txt";
const std::string kN = kChecks + "ok_n.txt";

const std::vector<Case> kCases = {
    // A FIFO cannot be read twice; opening it must neither block nor pass for an empty file.
    {"varnak_fifo_reference", VARNAK_BIN, varnak_args("$S/fifo", kTags, kN), {}, "Input file $S/fifo" + kPipe},
    {"varnak_fifo_n_file_after_the_other_files", VARNAK_BIN, varnak_args(kRef, kTags, "$S/fifo"), {},
     "Input file $S/fifo" + kPipe},
    {"extractor_fifo_tags", VARNAK2MEREL_BIN, {kRef, "$S/fifo", "$S/out"}, {}, "Input file $S/fifo" + kPipe},
    // /dev/null reads as an empty file, as before.
    {"varnak_dev_null_reference", VARNAK_BIN, varnak_args("/dev/null", kTags, kN), {}, "Reference file empty\n"},
    // A read that fails is no end of file.
    {"varnak_directory_reference", VARNAK_BIN, varnak_args("$S/dir", kTags, kN), {}, "Cannot read file $S/dir\n"},
    {"extractor_directory_tags", VARNAK2MEREL_BIN, {kRef, "$S/dir", "$S/out"}, {}, "Cannot read file $S/dir\n"},
    // Two study sizes read, then the disk fails: no table of two rows.
    {"varnak_read_error_after_two_n_lines", VARNAK_BIN, varnak_args(kRef, kTags, "$S/n.txt"),
     read_fault("$S/n.txt", 16), "Cannot read file $S/n.txt\n"},
    // The reference fails only in the copy pass, after the output was created: it must go again.
    {"extractor_read_error_in_copy_pass", VARNAK2MEREL_BIN, {"$S/ref.hap", kTags, "$S/out"},
     read_fault("$S/ref.hap", 0, 1), "Cannot read file $S/ref.hap\n"},
};

class SystemFaults : public testing::TestWithParam<Case> {};

TEST_P(SystemFaults, MessageAndStatus255WithNothingLeft) {
  const Case& c = GetParam();
  ScratchDir scratch;
  ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(scratch.file("dir"));
  write_file(scratch.file("ref.hap"), read_file(kRef));
  write_file(scratch.file("n.txt"), "100 100\n200 200\n300 300\n");
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(expand(arg, scratch));
  RunOptions options;
  for (const std::string& entry : c.environment) options.environment.push_back(expand(entry, scratch));
  options.timeout_seconds = 30;

  const ProgramResult result = run_program(c.program, args, options);

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err, expand(c.err, scratch));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(file_exists(scratch.file("out")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Runs `program` under a file-size limit of `blocks` 512-byte blocks, standard output into `out`
// when it is given. The limit is set in a shell of the child alone, where SIGXFSZ keeps its
// default action, which would kill the program without a word.
ProgramResult run_with_file_size_limit(int blocks, const std::string& program, const std::vector<std::string>& args,
                                       const std::string& out = "/dev/null") {
  std::vector<std::string> shell_args = {"-c", "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\" > \"$OUT\"",
                                         program};
  shell_args.insert(shell_args.end(), args.begin(), args.end());
  RunOptions options;
  options.environment = {"OUT=" + out};
  return run_program("/bin/sh", shell_args, options);
}

TEST(FileSizeLimit, VarnakReportsTheTableItCannotWrite) {
  ScratchDir scratch;
  const ProgramResult result =
      run_with_file_size_limit(0, VARNAK_BIN, varnak_args(kRef, kTags, kN), scratch.file("table"));
  EXPECT_EQ(result.err, "Cannot write the power table\n");
  EXPECT_EQ(result.status, 255);
}

// The writes fail part way, as on a full disk; the partial copy, whole lines that would pass for a
// complete output, must not be left behind.
TEST(FileSizeLimit, ExtractorRemovesItsPartialOutput) {
  ScratchDir scratch;
  std::string line;
  for (int k = 0; k < 5000; ++k) line += k % 3 ? "1 " : "0 ";
  line.back() = '\n';
  write_file(scratch.file("ref.hap"), line + line + line);
  write_file(scratch.file("tags.txt"), "1\n2\n3\n");
  const std::string out = scratch.file("out");
  const ProgramResult result =
      run_with_file_size_limit(16, VARNAK2MEREL_BIN, {scratch.file("ref.hap"), scratch.file("tags.txt"), out});
  EXPECT_EQ(result.err, "Cannot write to file " + out + "\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_FALSE(file_exists(out));
}

}  // namespace
