// How an output path is written, decided without running the program: which way, and for a rename
// the final name and its directory, wherever the links lead.

#include "output_target.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "failure.h"
#include "file_attributes.h"
#include "file_identity.h"
#include "output_destination.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

// $S holds:
//   single      a file of one link, mode 0640        linked, also_linked  one file of two links
//   sub/target  a file                               dir                  a directory
//   to_target   -> sub/target (relative)             absolute             -> $S/sub/target
//   dangling    -> sub/missing                       loop                 -> loop
//   to_stdout   -> /dev/stdout                       tagged               a file with a user attribute
//   fixed/out   a writable file in a directory that is not writable (for a user who is not root)
class OutputTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    write_file(path("single"), "a\n");
    fs::permissions(path("single"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    write_file(path("linked"), "a\n");
    fs::create_hard_link(path("linked"), path("also_linked"));
    fs::create_directory(path("sub"));
    write_file(path("sub/target"), "a\n");
    fs::create_directory(path("dir"));
    fs::create_symlink("sub/target", path("to_target"));
    fs::create_symlink(path("sub/target"), path("absolute"));
    fs::create_symlink("sub/missing", path("dangling"));
    fs::create_symlink("loop", path("loop"));
    fs::create_symlink("/dev/stdout", path("to_stdout"));
    write_file(path("tagged"), "a\n");
    has_user_attributes_ = ::setxattr(path("tagged").c_str(), "user.origin", "panel", 5, 0) == 0;
    fs::create_directory(path("fixed"));
    write_file(path("fixed/out"), "a\n");
    fs::permissions(path("fixed"), fs::perms::owner_write, fs::perm_options::remove);
  }
  void TearDown() override { fs::permissions(path("fixed"), fs::perms::owner_write, fs::perm_options::add); }

  std::string path(const std::string& name) const { return scratch_.file(name); }

  static FileIdentity identity_of(int fd) {
    struct stat status = {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return FileIdentity::of(status);
  }
  static FileIdentity identity_of(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return FileIdentity::of(status);
  }

  // Resolves `output` for a run that reads nothing, so that only the way itself is tested.
  static OutputTarget resolve(const std::string& output) {
    const InputGuard no_inputs(output.c_str(), {});
    return resolve_output(output.c_str(), no_inputs);
  }

  ScratchDir scratch_;
  bool has_user_attributes_ = false;
};

TEST_F(OutputTargetTest, WayFinalNameAndDirectory) {
  // A descriptor of the caller's: open for writing, and inherited, so not close-on-exec.
  const int open_file = ::open(path("single").c_str(), O_WRONLY);
  ASSERT_GE(open_file, 0);
  const std::string proc_fd = "/proc/self/fd/" + std::to_string(open_file);
  const std::string thread_fd = "/proc/thread-self/fd/" + std::to_string(open_file);
  const struct {
    std::string path;
    OutputWay way;
    std::string name;       // replace and in place: the final name
    std::string directory;  // and the directory that holds it
    bool replaces_existing;
  } cases[] = {
      {path("new"), OutputWay::replace, "new", path(""), false},
      {path("single"), OutputWay::replace, "single", path(""), true},
      {path("linked"), OutputWay::in_place, "linked", path(""), false},
      {path("to_target"), OutputWay::replace, "target", path("sub"), true},
      {path("absolute"), OutputWay::replace, "target", path("sub"), true},
      {path("dangling"), OutputWay::replace, "missing", path("sub"), false},
      {path("sub/../single"), OutputWay::replace, "single", path(""), true},
      // Names of a descriptor, also through a link, and anything that is not a regular file.
      {"/dev/stdout", OutputWay::direct, "", "", false},
      {"/dev/fd/2", OutputWay::direct, "", "", false},
      {proc_fd, OutputWay::direct, "", "", false},
      {thread_fd, OutputWay::direct, "", "", false},
      {path("to_stdout"), OutputWay::direct, "", "", false},
      {"/dev/null", OutputWay::direct, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const OutputTarget target = resolve(c.path);
    EXPECT_EQ(target.way, c.way);
    EXPECT_GE(target.file.get(), 0) << "every way has its file open before anything is emptied";
    EXPECT_EQ(target.replaces_existing, c.replaces_existing);
    EXPECT_FALSE(target.empty_first) << "only a non-empty regular file opened by its path is emptied first";
    if (c.way == OutputWay::direct) continue;
    EXPECT_EQ(target.name, c.name);
    EXPECT_EQ(identity_of(target.directory.get()), identity_of(c.directory));
    if (c.way == OutputWay::in_place) {
      EXPECT_EQ(identity_of(target.file.get()), identity_of(c.directory + "/" + c.name));
      EXPECT_EQ(identity_of(target.spare.get()), identity_of(c.directory + "/" + c.name)) << "no spare in hand";
    } else if (c.replaces_existing) {
      EXPECT_NE(identity_of(target.file.get()), identity_of(c.directory + "/" + c.name)) << "not a new file";
    }
  }
  // The caller's descriptor itself is written, not the file reopened by its name.
  const OutputTarget through_descriptor = resolve(proc_fd);
  EXPECT_EQ(::fcntl(through_descriptor.file.get(), F_GETFL) & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(::lseek(through_descriptor.file.get(), 0, SEEK_CUR), 0);
  ASSERT_EQ(::lseek(open_file, 1, SEEK_SET), 1);
  EXPECT_EQ(::lseek(through_descriptor.file.get(), 0, SEEK_CUR), 1) << "a new opening, with an offset of its own";
  ::close(open_file);
}

// The new file of a replacement is made and given all that the existing one has before the copy.
TEST_F(OutputTargetTest, ReplacementIsGivenWhatTheFileHas) {
  const OutputTarget single = resolve(path("single"));
  ASSERT_EQ(single.way, OutputWay::replace);
  FileAttributes given;
  ASSERT_EQ(read_attributes(single.file.get(), given), 0);
  EXPECT_EQ(given.mode, 0640u);
  EXPECT_EQ(given.owner, ::geteuid());

  if (!has_user_attributes_) GTEST_SKIP() << "the scratch file system has no user extended attributes";
  const OutputTarget tagged = resolve(path("tagged"));
  ASSERT_EQ(tagged.way, OutputWay::replace);
  ASSERT_EQ(read_attributes(tagged.file.get(), given), 0);
  EXPECT_EQ(given.extended, (std::vector<ExtendedAttribute>{{"user.origin", "panel"}}));
}

// Only making the new file tells whether the directory allows it; where it does not, the existing
// file is written in place, emptied first. Root may write any directory, so under root the work
// runs in a child process as nobody.
TEST_F(OutputTargetTest, DirectoryThatDoesNotAllowTheRenameIsWrittenInPlace) {
  constexpr uid_t kNobody = 65534;  // Debian's nobody and nogroup
  const std::string out = path("fixed/out");
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_EQ(::chown(out.c_str(), kNobody, kNobody), 0);
  }
  EXPECT_EXIT(
      {
        if (as_root && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                        ::setresuid(kNobody, kNobody, kNobody) != 0)) {
          std::_Exit(2);
        }
        OutputDestination destination(resolve(out), out.c_str());
        if (destination.way() != OutputWay::in_place) std::_Exit(1);
        destination.finish();
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(other_files(path("fixed"), {"out"}), std::vector<std::string>{});
}

TEST_F(OutputTargetTest, PathsThatCannotBeAnOutput) {
  // Descriptors that are not the caller's open for writing: read-only, the program's own
  // (close-on-exec), not open at all.
  const UniqueFd read_only(::open(path("single").c_str(), O_RDONLY));
  const UniqueFd own(::open(path("single").c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(read_only.get(), 0);
  ASSERT_GE(own.get(), 0);
  const std::string bads[] = {std::string(),
                              path("no/out"),
                              path("loop"),
                              path("single/out"),
                              path("dir"),
                              path("sub/"),
                              "/proc/self/fd/" + std::to_string(read_only.get()),
                              "/dev/fd/" + std::to_string(own.get()),
                              "/dev/fd/999",
                              "/proc/self/fd/stdout",
                              // Names the kernel does not know, though they read as a descriptor's.
                              "/dev/fd/01",
                              "/proc/self/fd/01"};
  for (const std::string& bad : bads) {
    SCOPED_TRACE(bad);
    try {
      resolve(bad);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "Cannot write to file " + bad + "\n");
    }
  }
}

}  // namespace
