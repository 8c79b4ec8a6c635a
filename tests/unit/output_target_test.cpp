// How an output path is written, decided without running the program: which way, and for a rename
// the final name and its directory, wherever the links lead.

#include "output_target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "failure.h"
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

  ScratchDir scratch_;
  bool has_user_attributes_ = false;
};

TEST_F(OutputTargetTest, WayFinalNameAndDirectory) {
  const int open_file = ::open(path("single").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open_file, 0);
  const std::string proc_fd = "/proc/self/fd/" + std::to_string(open_file);
  const struct {
    std::string path;
    OutputWay way;
    std::string name;       // replace and in place: the final name
    std::string directory;  // and the directory that holds it
    bool existing;
  } cases[] = {
      {path("new"), OutputWay::replace, "new", path(""), false},
      {path("single"), OutputWay::replace, "single", path(""), true},
      {path("linked"), OutputWay::in_place, "linked", path(""), true},
      {path("to_target"), OutputWay::replace, "target", path("sub"), true},
      {path("absolute"), OutputWay::replace, "target", path("sub"), true},
      {path("dangling"), OutputWay::replace, "missing", path("sub"), false},
      {path("sub/../single"), OutputWay::replace, "single", path(""), true},
      // Names of a descriptor, also through a link, and anything that is not a regular file.
      {"/dev/stdout", OutputWay::direct, "", "", false},
      {"/dev/fd/2", OutputWay::direct, "", "", false},
      {proc_fd, OutputWay::direct, "", "", false},
      {path("to_stdout"), OutputWay::direct, "", "", false},
      {"/dev/null", OutputWay::direct, "", "", false},
      {path("dir"), OutputWay::direct, "", "", false},
      {path("sub/"), OutputWay::direct, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const OutputTarget target = resolve_output(c.path.c_str());
    EXPECT_EQ(target.way, c.way);
    EXPECT_EQ(target.existing.get() >= 0, c.existing);
    if (c.way == OutputWay::direct) continue;
    EXPECT_EQ(target.name, c.name);
    EXPECT_EQ(identity_of(target.directory.get()), identity_of(c.directory));
    if (c.existing) {
      EXPECT_EQ(identity_of(target.existing.get()), identity_of(c.directory + "/" + c.name));
    }
  }
  ::close(open_file);
}

TEST_F(OutputTargetTest, ReplacingCopiesWhatTheFileHas) {
  const OutputTarget single = resolve_output(path("single").c_str());
  ASSERT_TRUE(single.copied);
  EXPECT_EQ(single.copied->mode, 0640u);
  EXPECT_EQ(single.copied->owner, ::geteuid());
  EXPECT_FALSE(resolve_output(path("new").c_str()).copied) << "a new file takes nothing over";

  if (!has_user_attributes_) GTEST_SKIP() << "the scratch file system has no user extended attributes";
  const OutputTarget tagged = resolve_output(path("tagged").c_str());
  ASSERT_EQ(tagged.way, OutputWay::replace);
  ASSERT_TRUE(tagged.copied);
  EXPECT_EQ(tagged.copied->extended, (std::vector<ExtendedAttribute>{{"user.origin", "panel"}}));
}

// Only making the new file tells whether the directory allows it; where it does not, the existing
// file is written in place.
TEST_F(OutputTargetTest, DirectoryThatDoesNotAllowTheRenameIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any directory; the end-to-end case runs as another user";
  const std::string out = path("fixed/out");
  {
    OutputDestination destination(resolve_output(out.c_str()), out.c_str());
    EXPECT_EQ(destination.way(), OutputWay::in_place);
    destination.finish();
  }
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(other_files(path("fixed"), {"out"}), std::vector<std::string>{});
}

TEST_F(OutputTargetTest, PathsThatCannotBeAnOutput) {
  for (const std::string& bad : {std::string(), path("no/out"), path("loop"), path("single/out")}) {
    SCOPED_TRACE(bad);
    try {
      resolve_output(bad.c_str());
      ADD_FAILURE() << "accepted";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.message, "Cannot write to file " + bad + "\n");
    }
  }
}

}  // namespace
