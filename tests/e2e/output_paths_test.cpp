// The extractor's output path, end to end: a finished output takes the output's name by a rename
// only where nothing else can be seen to change; a path that names a descriptor, a file with
// another link, another owner, extended attributes or a mount over it, or a file in a directory
// that does not allow the rename, is written as a plain write would write it. Whatever ends a run
// early leaves no temporary file, and no part of the output that could pass for all of it.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "fault_shim.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // Debian's nobody and nogroup
const std::string kOld = "an earlier output\n";

bool running_as_root() { return ::geteuid() == 0; }

ino_t inode_of(const std::string& path) {
  struct stat status = {};
  ::lstat(path.c_str(), &status);
  return status.st_ino;
}

// A scratch directory that every user may enter, with the inputs: three reference lines of 10,000
// bytes, all three of them tags, so that the output is long enough to be cut short.
class Scene {
 public:
  Scene() {
    fs::permissions(scratch_.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    std::string reference;
    for (int snp = 0; snp < 3; ++snp) {
      std::string line;
      for (int k = 0; k < 5000; ++k) line += (k + snp) % 3 ? "1 " : "0 ";
      line.back() = '\n';
      reference += line;
    }
    write_file(path("ref.hap"), reference);
    write_file(path("tags.txt"), "1\n2\n3\n");
    copy = reference;
  }
  ~Scene() {
    for (const std::string& mount_point : mounts) {
      const ProgramResult ignored = run_program("/bin/umount", {mount_point});
      static_cast<void>(ignored);
    }
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  std::string path(const std::string& name) const { return scratch_.file(name); }
  // "$S/" stands for the scratch directory.
  std::string expand(const std::string& text) const { return scratch_.expand(text); }
  // Temporary files left anywhere below the scratch directory.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
      if (entry.path().filename().string().rfind(".varnak2merel-", 0) == 0) found.push_back(entry.path());
    }
    return found;
  }

  std::string copy;                 // what a finished run writes
  std::string output;               // when set, the output argument in place of the case's
  std::vector<std::string> mounts;  // unmounted at the end
  ino_t inode = 0;                  // of the output before the run, for the checks

 private:
  ScratchDir scratch_;
};

// A directory inside the scratch directory whose path has `length` bytes.
std::string deep_directory(const Scene& scene, size_t length) {
  std::string dir = scene.path("deep");
  while (dir.size() < length) {
    dir += '/';
    dir.append(std::min<size_t>(200, length - dir.size()), 'd');
  }
  fs::create_directories(dir);
  return dir;
}

struct Case {
  std::string name;
  bool needs_root;
  // Lays out the scratch directory; a reason to skip when the system cannot stage the case.
  std::function<std::optional<std::string>(Scene&)> prepare;
  std::string output;  // the output argument
  // When not empty, a shell command that runs the program: "$RUN" stands for it with its arguments.
  std::string shell;
  std::vector<std::string> environment;
  bool as_another_user;  // run as nobody when the suite runs as root
  int status;
  std::string err;
  std::string out;  // "$COPY" stands for the finished output
  std::function<void(const Scene&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::optional<std::string> nothing_to_prepare(Scene&) { return std::nullopt; }

// An earlier output at $S/out with a second name, $S/other, so that it must be written in place.
std::optional<std::string> hard_linked_output(Scene& scene) {
  write_file(scene.path("out"), kOld);
  fs::create_hard_link(scene.path("out"), scene.path("other"));
  scene.inode = inode_of(scene.path("out"));
  return std::nullopt;
}

std::optional<std::string> earlier_output(Scene& scene) {
  write_file(scene.path("out"), kOld);
  return std::nullopt;
}

void keeps_inode_and_holds_copy(const Scene& scene, const std::string& name) {
  EXPECT_EQ(inode_of(scene.path(name)), scene.inode) << "replaced instead of written in place";
  EXPECT_TRUE(read_file(scene.path(name)) == scene.copy) << "not the finished output";
}

const std::vector<Case> kCases = {
    {"empty_path", false, nothing_to_prepare, "", "", {}, false, 255, "Cannot write to file \n", "",
     [](const Scene& scene) { EXPECT_EQ(other_files(scene.path(""), {"ref.hap", "tags.txt"}), std::vector<std::string>{}); }},

    // The caller's descriptor is written as it stands, appending included: the log keeps what it
    // held, and what the caller appends afterwards follows the output.
    {"dev_stdout_on_a_file_opened_for_appending", false,
     [](Scene& scene) -> std::optional<std::string> {
       write_file(scene.path("log"), "header\n");
       return std::nullopt;
     },
     "/dev/stdout", "{ $RUN; echo footer; } >> $S/log", {}, false, 0, "", "",
     [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("log")) == "header\n" + scene.copy + "footer\n"); }},
    {"dev_stdout_on_a_file_with_no_name", false, nothing_to_prepare, "/dev/stdout",
     "exec 3<> $S/gone && rm $S/gone && $RUN >&3 && cat /dev/fd/3", {}, false, 0, "", "$COPY", nullptr},

    {"second_hard_link", false, hard_linked_output, "$S/out", "", {}, false, 0, "", "",
     [](const Scene& scene) {
       keeps_inode_and_holds_copy(scene, "out");
       EXPECT_TRUE(read_file(scene.path("other")) == scene.copy);
     }},
    {"file_of_another_user", true,
     [](Scene& scene) -> std::optional<std::string> {
       write_file(scene.path("out"), kOld);
       if (::chown(scene.path("out").c_str(), kNobody, kNobody) != 0) return "cannot give a file to nobody";
       fs::permissions(scene.path("out"), fs::perms::owner_read | fs::perms::owner_write);
       return std::nullopt;
     },
     "$S/out", "", {}, false, 0, "", "",
     [](const Scene& scene) {
       struct stat status = {};
       ASSERT_EQ(::stat(scene.path("out").c_str(), &status), 0);
       EXPECT_EQ(status.st_uid, kNobody);
       EXPECT_EQ(status.st_gid, kNobody);
       EXPECT_EQ(status.st_mode & 07777, 0600u);
       EXPECT_TRUE(read_file(scene.path("out")) == scene.copy);
     }},
    {"extended_attribute", false,
     [](Scene& scene) -> std::optional<std::string> {
       write_file(scene.path("out"), kOld);
       if (::setxattr(scene.path("out").c_str(), "user.origin", "panel 3", 7, 0) != 0) {
         return "the scratch file system has no user extended attributes";
       }
       return std::nullopt;
     },
     "$S/out", "", {}, false, 0, "", "",
     [](const Scene& scene) {
       char value[16] = {};
       EXPECT_EQ(::getxattr(scene.path("out").c_str(), "user.origin", value, sizeof value), 7);
       EXPECT_STREQ(value, "panel 3");
       EXPECT_TRUE(read_file(scene.path("out")) == scene.copy);
     }},
    // As a container's volume: the name cannot be renamed over, the file must be written.
    {"bind_mount", true,
     [](Scene& scene) -> std::optional<std::string> {
       write_file(scene.path("volume"), kOld);
       write_file(scene.path("out"), "");
       if (run_program("/bin/mount", {"--bind", scene.path("volume"), scene.path("out")}).status != 0) {
         return "cannot bind-mount here";
       }
       scene.mounts.push_back(scene.path("out"));
       return std::nullopt;
     },
     "$S/out", "", {}, false, 0, "", "",
     [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("volume")) == scene.copy); }},
    // A writable file in a directory the user cannot write.
    {"read_only_directory", false,
     [](Scene& scene) -> std::optional<std::string> {
       fs::create_directory(scene.path("fixed"));
       write_file(scene.path("fixed/out"), kOld);
       if (running_as_root() && ::chown(scene.path("fixed/out").c_str(), kNobody, kNobody) != 0) {
         return "cannot give a file to nobody";
       }
       fs::permissions(scene.path("fixed"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
       if (!running_as_root()) fs::permissions(scene.path("fixed"), fs::perms::owner_write, fs::perm_options::remove);
       scene.inode = inode_of(scene.path("fixed/out"));
       return std::nullopt;
     },
     "$S/fixed/out", "", {}, true, 0, "", "",
     [](const Scene& scene) {
       fs::permissions(scene.path("fixed"), fs::perms::owner_write, fs::perm_options::add);
       keeps_inode_and_holds_copy(scene, "fixed/out");
     }},
    // Another user's writable file in a sticky directory, such as /tmp: only its owner may rename over it.
    {"sticky_directory", true,
     [](Scene& scene) -> std::optional<std::string> {
       fs::create_directory(scene.path("shared"));
       fs::permissions(scene.path("shared"), fs::perms::all | fs::perms::sticky_bit);
       write_file(scene.path("shared/out"), kOld);
       fs::permissions(scene.path("shared/out"), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write);
       scene.inode = inode_of(scene.path("shared/out"));
       return std::nullopt;
     },
     "$S/shared/out", "", {}, true, 0, "", "",
     [](const Scene& scene) {
       keeps_inode_and_holds_copy(scene, "shared/out");
       struct stat status = {};
       ASSERT_EQ(::stat(scene.path("shared/out").c_str(), &status), 0);
       EXPECT_EQ(status.st_uid, ::geteuid());
     }},
    // The temporary name is longer than the output's; every path the system takes must work.
    {"path_of_4090_bytes", false,
     [](Scene& scene) -> std::optional<std::string> {
       scene.output = deep_directory(scene, 4090 - 4) + "/out";
       return std::nullopt;
     },
     "", "", {}, false, 0, "", "",
     [](const Scene& scene) {
       ASSERT_EQ(scene.output.size(), 4090u);
       EXPECT_TRUE(read_file(scene.output) == scene.copy);
     }},

    // Ended early while writing in place: the file is left empty, never holding part of the output.
    {"write_failure_in_place", false, hard_linked_output, "$S/out", "ulimit -f 16; exec $RUN", {}, false, 255,
     "Cannot write to file $S/out\n", "",
     [](const Scene& scene) {
       EXPECT_EQ(read_file(scene.path("out")), "");
       EXPECT_EQ(inode_of(scene.path("out")), scene.inode);
     }},
    {"sigterm_while_writing_in_place", false, hard_linked_output, "$S/out", "",
     with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(SIGTERM)}), false, 128 + SIGTERM, "", "",
     [](const Scene& scene) { EXPECT_EQ(read_file(scene.path("other")), ""); }},
    // Ended early while writing a replacement: the earlier output stays as it was.
    {"sigusr1_during_the_write", false, earlier_output, "$S/out", "",
     with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(SIGUSR1)}), false, 128 + SIGUSR1, "", "",
     [](const Scene& scene) { EXPECT_EQ(read_file(scene.path("out")), kOld); }},
    {"close_fails", false, earlier_output, "$S/out", "", with_fault_shim({"CLOSE_FAULT_DIR=$S/"}), false, 255,
     "Cannot write to file $S/out\n", "", [](const Scene& scene) { EXPECT_EQ(read_file(scene.path("out")), kOld); }},
    // A signal the run was started to ignore, as under nohup, does not end it.
    {"sigterm_ignored_from_the_start", false, earlier_output, "$S/out", "trap '' TERM; exec $RUN",
     with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(SIGTERM)}), false, 0, "", "",
     [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("out")) == scene.copy); }},
};

std::string quoted(const std::string& word) { return "'" + word + "'"; }

class OutputPaths : public testing::TestWithParam<Case> {};

TEST_P(OutputPaths, WrittenTheWayTheCallerExpects) {
  const Case& c = GetParam();
  if (c.needs_root && !running_as_root()) GTEST_SKIP() << "needs root";
  Scene scene;
  if (const std::optional<std::string> reason = c.prepare(scene)) GTEST_SKIP() << *reason;

  std::vector<std::string> command;
  if (c.as_another_user && running_as_root()) {
    command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
               "--clear-groups", "--"};
  }
  const std::string output = scene.output.empty() ? scene.expand(c.output) : scene.output;
  command.insert(command.end(), {VARNAK2MEREL_BIN, scene.path("ref.hap"), scene.path("tags.txt"), output});
  RunOptions options;
  for (const std::string& entry : c.environment) options.environment.push_back(scene.expand(entry));
  options.timeout_seconds = 30;

  ProgramResult result;
  if (c.shell.empty()) {
    result = run_program(command.front(), std::vector<std::string>(command.begin() + 1, command.end()), options);
  } else {
    std::string run;
    for (const std::string& word : command) {
      if (!run.empty()) run += ' ';
      run += quoted(word);
    }
    std::string script = scene.expand(c.shell);
    script.replace(script.find("$RUN"), 4, run);
    result = run_program("/bin/sh", {"-c", script}, options);
  }

  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, scene.expand(c.err));
  EXPECT_TRUE(result.out == (c.out == "$COPY" ? scene.copy : c.out)) << "standard output differs";
  EXPECT_EQ(scene.temporaries(), std::vector<std::string>{});
  if (c.check) c.check(scene);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPaths, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
