// Inputs that are not plain files, inputs that change under a run, and faults of the system
// underneath, end to end: each must end the run with a message and status 255, leave nothing on
// standard output and no output file (or the earlier one as it was), and never hang.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "fault_shim.h"
#include "run_program.h"

namespace {

const std::string kChecks = FIXTURES_DIR "/checks/";
const std::string kPipe = " cannot be read more than once (a pipe, socket or terminal): give a regular file\n";

// "$S/" stands for the run's scratch directory, which holds:
//   fifo         a FIFO that nobody writes to
//   socket       a Unix socket
//   dir          a directory
//   ref.hap      a valid reference file (5 SNPs of 4 haplotypes, 8 bytes a line), last modified
//                long ago, so that any rewrite changes its modification time
//   flipped.hap  the same with every allele flipped: the same shape, size and age
//   three.hap    5 lines of 3 haplotypes, of the same size as ref.hap
//   tags.txt     a valid tag file (SNPs 1, 3 and 5), last modified long ago
//   causal.txt   a valid causal file (SNPs 2 and 4, one relative risk each), last modified long ago
//   n.txt        a valid N file of three lines of 8 bytes
//   out          the extractor's output path: absent, or an earlier output that must survive
const std::string kOldOutput = "an earlier output\n";
constexpr time_t kLongAgo = 1'000'000'000;

// Makes the reads of `path` fail from byte `offset` on, once the file has been read to its end
// `after` times.
std::vector<std::string> read_fault(const std::string& path, int offset, int after = 0) {
  return with_fault_shim({"READ_FAULT_PATH=" + path, "READ_FAULT_OFFSET=" + std::to_string(offset),
                          "READ_FAULT_AFTER=" + std::to_string(after)});
}

// Runs `command` just before the `nth` opening of `path` (when "opening"), or once that opening
// has been examined, just before its first read (when "reading"), as another process replacing or
// rewriting an input between two passes, or under one, would.
std::vector<std::string> open_hook(const std::string& path, int nth, const std::string& when,
                                   const std::string& command) {
  return with_fault_shim({"OPEN_HOOK_PATH=" + path, "OPEN_HOOK_NTH=" + std::to_string(nth),
                          "OPEN_HOOK_WHEN=" + when, "OPEN_HOOK_COMMAND=" + command});
}

struct Case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string err;
  bool earlier_output = false;  // $S/out holds an earlier output before the run, which must survive it
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> varnak_args(const std::string& ref, const std::string& tags, const std::string& n) {
  return {ref, tags, kChecks + "ok_causal.txt", n, "0.1", "0.05", "2", "20", "7"};
}

const std::string kRef = kChecks + "ok.hap";
const std::string kTags = kChecks + "ok_tags.txt";
const std::string kN = kChecks + "ok_n.txt";
std::string changed(const std::string& path) { return "Input file " + path + " changed while being read\n"; }
const std::string kChanged = changed("$S/ref.hap");
const std::string kPutBackTheTime = " && touch -d @" + std::to_string(kLongAgo) + " ";

const std::vector<Case> kCases = {
    // A FIFO cannot be read twice; opening it must neither block nor pass for an empty file.
    {"varnak_fifo_reference", VARNAK_BIN, varnak_args("$S/fifo", kTags, kN), {}, "Input file $S/fifo" + kPipe},
    {"varnak_fifo_n_file_after_the_other_files", VARNAK_BIN, varnak_args(kRef, kTags, "$S/fifo"), {},
     "Input file $S/fifo" + kPipe},
    {"extractor_fifo_tags", VARNAK2MEREL_BIN, {kRef, "$S/fifo", "$S/out"}, {}, "Input file $S/fifo" + kPipe},
    // /dev/null, a device that can seek, reads as an empty file.
    {"varnak_dev_null_reference", VARNAK_BIN, varnak_args("/dev/null", kTags, kN), {}, "Reference file empty\n"},
    // A read that fails is no end of file.
    {"varnak_directory_reference", VARNAK_BIN, varnak_args("$S/dir", kTags, kN), {}, "Cannot read file $S/dir\n"},
    {"extractor_directory_tags", VARNAK2MEREL_BIN, {kRef, "$S/dir", "$S/out"}, {}, "Cannot read file $S/dir\n"},
    // Two study sizes read, then the disk fails: no table of two rows.
    {"varnak_read_error_after_two_n_lines", VARNAK_BIN, varnak_args(kRef, kTags, "$S/n.txt"),
     read_fault("$S/n.txt", 16), "Cannot read file $S/n.txt\n"},
    // The reference fails only in the copy pass, after the output was created: it must go again.
    {"extractor_read_error_in_copy_pass", VARNAK2MEREL_BIN, {"$S/ref.hap", kTags, "$S/out"},
     read_fault("$S/ref.hap", 0, 1), "Cannot read file $S/ref.hap\n", true},
    // A socket cannot even be opened; it gets the same reason as a pipe.
    {"varnak_socket_causal_file", VARNAK_BIN, {kRef, kTags, "$S/socket", kN, "0.1", "0.05", "2", "20", "7"}, {},
     "Input file $S/socket" + kPipe},

    // Inputs that change between two readings, or under one: another file renamed over the
    // reference, or the reference rewritten in place with lines of the same shape.
    {"varnak_reference_renamed_over_before_the_samples", VARNAK_BIN, varnak_args("$S/ref.hap", kTags, kN),
     open_hook("$S/ref.hap", 2, "opening", "mv $S/flipped.hap $S/ref.hap"), kChanged},
    {"varnak_reference_rewritten_in_place_during_the_samples", VARNAK_BIN, varnak_args("$S/ref.hap", kTags, kN),
     open_hook("$S/ref.hap", 3, "reading", "cat $S/flipped.hap > $S/ref.hap"), kChanged},
    {"extractor_reference_renamed_over_before_the_copy", VARNAK2MEREL_BIN, {"$S/ref.hap", kTags, "$S/out"},
     open_hook("$S/ref.hap", 2, "opening", "mv $S/flipped.hap $S/ref.hap"), kChanged, true},
    {"extractor_reference_rewritten_in_place_during_the_copy", VARNAK2MEREL_BIN, {"$S/ref.hap", kTags, "$S/out"},
     open_hook("$S/ref.hap", 2, "reading", "cat $S/flipped.hap > $S/ref.hap"), kChanged, true},
    // Size and time put back as they were: only the haplotype count of the copied lines tells.
    {"extractor_reference_reshaped_keeping_size_and_time", VARNAK2MEREL_BIN, {"$S/ref.hap", kTags, "$S/out"},
     open_hook("$S/ref.hap", 2, "opening",
               "cat $S/three.hap > $S/ref.hap" + kPutBackTheTime + "$S/ref.hap"),
     kChanged, true},
    // A line of the same shape appended after the last one the run reads, and the time put back:
    // only the size tells.
    {"varnak_reference_appended_to_keeping_its_time_before_the_samples", VARNAK_BIN,
     varnak_args("$S/ref.hap", kTags, kN),
     open_hook("$S/ref.hap", 2, "opening", "echo 0 1 1 0 >> $S/ref.hap" + kPutBackTheTime + "$S/ref.hap"), kChanged},
    // Rewritten once their pass has begun, with other valid indices or risks of the same size: no
    // later opening would see it, only the end of that pass.
    {"extractor_tags_rewritten_in_place_during_the_index_pass", VARNAK2MEREL_BIN, {kRef, "$S/tags.txt", "$S/out"},
     open_hook("$S/tags.txt", 2, "reading", "printf '%s\\n' 2 4 5 > $S/tags.txt"), changed("$S/tags.txt"), true},
    {"varnak_causal_file_rewritten_in_place_during_the_samples", VARNAK_BIN,
     {kRef, kTags, "$S/causal.txt", kN, "0.1", "0.05", "2", "20", "7"},
     open_hook("$S/causal.txt", 3, "reading", "printf '%s\\n' '2 1.1' '4 1.1' > $S/causal.txt"),
     changed("$S/causal.txt")},
};

// The names populate() gives the scratch directory.
const std::vector<std::string> kScratchFiles = {"fifo", "socket", "dir", "ref.hap", "flipped.hap", "three.hap",
                                                "tags.txt", "causal.txt", "n.txt"};

// The files of the scratch directory listed above.
void populate(const ScratchDir& scratch) {
  ASSERT_EQ(mkfifo(scratch.file("fifo").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(scratch.file("socket").size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, scratch.file("socket").c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(listener);
  std::filesystem::create_directory(scratch.file("dir"));
  const std::string reference = read_file(kRef);
  write_file(scratch.file("ref.hap"), reference);
  const timespec long_ago[2] = {{kLongAgo, 0}, {kLongAgo, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch.file("ref.hap").c_str(), long_ago, 0), 0);
  std::string flipped = reference;
  for (char& c : flipped) c = c == '0' ? '1' : c == '1' ? '0' : c;
  write_file(scratch.file("flipped.hap"), flipped);
  // Of the same age too: renamed over the reference, only which file it is tells.
  ASSERT_EQ(utimensat(AT_FDCWD, scratch.file("flipped.hap").c_str(), long_ago, 0), 0);
  write_file(scratch.file("three.hap"), "01 1 10\n11 0 00\n01 0 01\n10 1 00\n00 1 11\n");
  ASSERT_EQ(read_file(scratch.file("three.hap")).size(), reference.size());
  write_file(scratch.file("tags.txt"), read_file(kTags));
  write_file(scratch.file("causal.txt"), read_file(kChecks + "ok_causal.txt"));
  // Old too, so that any rewrite changes their modification time.
  for (const char* name : {"tags.txt", "causal.txt"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, scratch.file(name).c_str(), long_ago, 0), 0);
  }
  write_file(scratch.file("n.txt"), "100 100\n200 200\n300 300\n");
}

class SystemFaults : public testing::TestWithParam<Case> {};

TEST_P(SystemFaults, MessageAndStatus255WithNothingLeft) {
  const Case& c = GetParam();
  ScratchDir scratch;
  populate(scratch);
  if (c.earlier_output) write_file(scratch.file("out"), kOldOutput);
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(scratch.expand(arg));
  RunOptions options;
  for (const std::string& entry : c.environment) options.environment.push_back(scratch.expand(entry));
  options.timeout_seconds = 30;

  const ProgramResult result = run_program(c.program, args, options);

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err, scratch.expand(c.err));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 255);
  if (c.earlier_output) {
    EXPECT_EQ(read_file(scratch.file("out")), kOldOutput);
  } else {
    EXPECT_FALSE(file_exists(scratch.file("out")));
  }
  std::vector<std::string> expected = kScratchFiles;
  if (c.earlier_output) expected.push_back("out");
  EXPECT_EQ(other_files(scratch.path(), expected), std::vector<std::string>{});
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

// The writes fail part way, as on a full disk. The partial copy, whole lines that would pass for a
// complete output, must not be left behind, and the output's destination, reached directly or
// through a link, must be as it was: absent, or the earlier file. A link is never removed.
TEST(FileSizeLimit, ExtractorLeavesTheDestinationAsItWas) {
  std::string line;
  for (int k = 0; k < 5000; ++k) line += k % 3 ? "1 " : "0 ";
  line.back() = '\n';
  for (const bool earlier : {false, true}) {
    for (const bool through_link : {false, true}) {
      SCOPED_TRACE(std::string(earlier ? "earlier output" : "no output yet") + (through_link ? ", through a link" : ""));
      ScratchDir scratch;
      write_file(scratch.file("ref.hap"), line + line + line);
      write_file(scratch.file("tags.txt"), "1\n2\n3\n");
      std::filesystem::create_directory(scratch.file("real"));
      const std::string target = scratch.file("real/out.hap");
      if (earlier) write_file(target, kOldOutput);
      if (through_link) std::filesystem::create_symlink("real/out.hap", scratch.file("link.hap"));
      const std::string out = through_link ? scratch.file("link.hap") : target;

      const ProgramResult result =
          run_with_file_size_limit(16, VARNAK2MEREL_BIN, {scratch.file("ref.hap"), scratch.file("tags.txt"), out});

      EXPECT_EQ(result.err, "Cannot write to file " + out + "\n");
      EXPECT_EQ(result.status, 255);
      if (earlier) {
        EXPECT_EQ(read_file(target), kOldOutput);
      } else {
        EXPECT_FALSE(file_exists(target));
      }
      if (through_link) {
        EXPECT_TRUE(std::filesystem::is_symlink(scratch.file("link.hap")));
        EXPECT_EQ(std::filesystem::read_symlink(scratch.file("link.hap")), "real/out.hap");
      }
      EXPECT_EQ(other_files(scratch.file("real"), {"out.hap"}), std::vector<std::string>{});
    }
  }
}

// Ended by SIGTERM in the middle of writing, the extractor leaves the earlier output as it was and
// no temporary file, and dies of the signal, as a shell expects.
TEST(Signals, TerminatedExtractorLeavesTheEarlierOutput) {
  ScratchDir scratch;
  std::filesystem::create_directory(scratch.file("real"));
  const std::string out = scratch.file("real/out.hap");
  write_file(out, kOldOutput);
  RunOptions options;
  options.environment =
      with_fault_shim({"WRITE_SIGNAL_DIR=" + scratch.file("real"), "WRITE_SIGNAL=" + std::to_string(SIGTERM)});
  options.timeout_seconds = 30;

  const ProgramResult result = run_program(VARNAK2MEREL_BIN, {kRef, kTags, out}, options);

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(read_file(out), kOldOutput);
  EXPECT_EQ(other_files(scratch.file("real"), {"out.hap"}), std::vector<std::string>{});
}

}  // namespace
