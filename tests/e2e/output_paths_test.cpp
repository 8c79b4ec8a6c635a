// The extractor's output path, end to end: a finished output takes the output's name by a rename
// only where nothing else can be seen to change; a path that names a descriptor, a file with
// another link, a mount over it, a file in a directory that does not allow the rename or that the
// new file cannot stand for, is written as a plain write would write it. The file actually reached
// is never an input, the kernel's protections hold, and whatever ends a run early leaves no
// temporary file and no part of the output that could pass for all of it.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <linux/fs.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <tuple>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "fault_shim.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // Debian's nobody and nogroup
// An earlier output, longer than the copy, so that a file not emptied before it is written shows.
const std::string kOld = [] {
  std::string old;
  while (old.size() < 40000) old += "an earlier output, longer than the copy\n";
  return old;
}();

bool running_as_root() { return ::geteuid() == 0; }

ino_t inode_of(const std::string& path) {
  struct stat status = {};
  ::lstat(path.c_str(), &status);
  return status.st_ino;
}

// Sets or clears inode flags (chattr) of a file or directory; false when the file system refuses.
bool change_flags(const std::string& path, int flags, bool set) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int current = 0;
  bool changed = ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  if (changed) {
    current = set ? current | flags : current & ~flags;
    changed = ::ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
  }
  ::close(fd);
  return changed;
}

bool has_flags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int current = 0;
  const bool read = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
  if (fd >= 0) ::close(fd);
  return read && (current & flags) == flags;
}

// A scratch directory that every user may enter, with the inputs: three reference lines of 10,000
// bytes, all three of them tags, so that the output is long enough to be cut short.
class Scene {
 public:
  Scene() {
    fs::permissions(scratch_.path(), fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    make_reference(3);
  }
  ~Scene() {
    for (auto undo = undos.rbegin(); undo != undos.rend(); ++undo) (*undo)();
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

  // Makes the reference file `lines` lines of 10,000 bytes, every one of them a tag.
  void make_reference(int lines) {
    std::string reference;
    for (int snp = 0; snp < lines; ++snp) {
      std::string line;
      for (int k = 0; k < 5000; ++k) line += (k + snp) % 3 ? "1 " : "0 ";
      line.back() = '\n';
      reference += line;
    }
    std::string tags;
    for (int snp = 1; snp <= lines; ++snp) tags += std::to_string(snp) + "\n";
    write_file(path("ref.hap"), reference);
    write_file(path("tags.txt"), tags);
    copy = reference;
  }

  std::string copy;    // what a finished run writes; also the reference file's whole content
  std::string output;  // when set, the output argument in place of the case's
  int status = -1;     // how the run ended, for the checks of a case that may succeed or fail
  std::vector<std::function<void()>> undos;  // what the preparation changed outside the files, undone at the end
  ino_t inode = 0;     // of the output before the run, for the checks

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

using Prepare = std::function<std::optional<std::string>(Scene&)>;

struct Case {
  std::string name;
  bool needs_root = false;
  // Lays out the scratch directory; a reason to skip when the system cannot stage the case.
  Prepare prepare = [](Scene&) { return std::nullopt; };
  std::string output;  // the output argument
  // When not empty, a shell command that runs the program: "$RUN" stands for it with its arguments.
  std::string shell;
  std::vector<std::string> environment;
  bool as_another_user = false;  // run as nobody when the suite runs as root
  bool output_to_socket = false;
  int slow_nonblocking_reader_ms = 0;  // standard output a non-blocking pipe, read only after this long
  std::optional<int> status = 0;       // none: the run may succeed or fail, and the check judges it
  std::optional<std::string> err = "";
  std::string out;  // "$COPY" stands for the finished output
  std::function<void(const Scene&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::optional<std::string> earlier_output(Scene& scene) {
  write_file(scene.path("out"), kOld);
  scene.inode = inode_of(scene.path("out"));
  return std::nullopt;
}

// An earlier output at $S/out with a second name, $S/other, so that it must be written in place.
std::optional<std::string> hard_linked_output(Scene& scene) {
  earlier_output(scene);
  fs::create_hard_link(scene.path("out"), scene.path("other"));
  return std::nullopt;
}

// A log that the caller's descriptor appends to.
std::optional<std::string> earlier_log(Scene& scene) {
  write_file(scene.path("log"), kOld);
  return std::nullopt;
}

// An earlier output owned by nobody, in a directory that others may enter.
std::optional<std::string> output_of_nobody(Scene& scene, const std::string& name, mode_t mode) {
  write_file(scene.path(name), kOld);
  if (::chown(scene.path(name).c_str(), kNobody, kNobody) != 0) return "cannot give a file to nobody";
  if (::chmod(scene.path(name).c_str(), mode) != 0) return "cannot set the mode";
  scene.inode = inode_of(scene.path(name));
  return std::nullopt;
}

// Sets inode flags (chattr) of a file or directory for the run, and clears them again before the
// scratch directory goes.
std::optional<std::string> flag_for_the_run(Scene& scene, const std::string& name, int flags) {
  const std::string flagged = scene.path(name);
  if (!change_flags(flagged, flags, true)) return "the scratch file system cannot set these chattr flags";
  scene.undos.push_back([flagged, flags] { change_flags(flagged, flags, false); });
  return std::nullopt;
}

void keeps_inode_and_holds_copy(const Scene& scene, const std::string& name) {
  EXPECT_EQ(inode_of(scene.path(name)), scene.inode) << "replaced instead of written in place";
  EXPECT_TRUE(read_file(scene.path(name)) == scene.copy) << "not exactly the finished output";
}

// A directory with inode flags for the run, holding an earlier output at <dir>/out when asked.
Prepare flagged_directory(const std::string& dir, int flags, bool with_earlier_output) {
  return [=](Scene& scene) -> std::optional<std::string> {
    fs::create_directory(scene.path(dir));
    if (with_earlier_output) {
      write_file(scene.path(dir + "/out"), kOld);
      scene.inode = inode_of(scene.path(dir + "/out"));
    }
    return flag_for_the_run(scene, dir, flags);
  };
}

void kept_as_it_was(const Scene& scene, const std::string& name) {
  EXPECT_EQ(inode_of(scene.path(name)), scene.inode) << "replaced";
  EXPECT_TRUE(read_file(scene.path(name)) == kOld) << "the earlier output was not kept";
}

void replaced_by_copy(const Scene& scene, const std::string& name) {
  EXPECT_NE(inode_of(scene.path(name)), scene.inode) << "written in place instead of replaced";
  EXPECT_TRUE(read_file(scene.path(name)) == scene.copy) << "not exactly the finished output";
}

void reference_untouched(const Scene& scene) {
  EXPECT_TRUE(read_file(scene.path("ref.hap")) == scene.copy) << "the reference file changed";
}

// An earlier output with an inode flag (chattr +<letter>), which its replacement must keep.
Case replaced_with_flag(const std::string& name, int flag, char letter) {
  const std::string chattr = std::string("chattr +") + letter;
  return {.name = name,
          .prepare = [flag, chattr](Scene& scene) -> std::optional<std::string> {
            earlier_output(scene);
            if (!change_flags(scene.path("out"), flag, true)) return "the scratch file system has no " + chattr;
            return std::nullopt;
          },
          .output = "$S/out",
          .check =
              [flag, chattr](const Scene& scene) {
                replaced_by_copy(scene, "out");
                EXPECT_TRUE(has_flags(scene.path("out"), flag)) << chattr << " lost";
              }};
}

// A run that cannot write its output: refused with the output's name.
Case cannot_write(Case c) {
  c.status = 255;
  c.err = "Cannot write to file " + c.output + "\n";
  return c;
}

// A run whose output reaches the reference: refused with the output's name, the reference untouched.
Case refused_as_input(Case c) {
  c.status = 255;
  c.err = "Output file " + c.output + " is one of the input files\n";
  c.check = reference_untouched;
  return c;
}

// The links of a path that the kernel cannot follow in one lookup, 30 deep twice over, while each
// step alone stays within its limit: $S/out -> d29/hop -> d29/ref.hap, each d<i> a link to the one
// before and d0 to the scratch directory itself.
std::optional<std::string> links_past_the_kernels_limit(Scene& scene) {
  std::string previous = ".";
  for (int i = 0; i < 30; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'd');
    fs::create_directory_symlink(previous, scene.path(name));
    previous = name;
  }
  fs::create_symlink("d29/ref.hap", scene.path("hop"));
  fs::create_symlink("d29/hop", scene.path("out"));
  return std::nullopt;
}

// Each way of writing, ended by `signal_number` right after the first write of the output: a
// replacement leaves the earlier output as it was, a file written in place is left empty, and the
// caller's own descriptor keeps what was written, as a plain write would.
std::vector<Case> signal_cases(const std::string& signal_name, int signal_number) {
  const std::vector<std::string> shim =
      with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(signal_number)});
  const int status = 128 + signal_number;
  return {
      {.name = signal_name + "_while_replacing",
       .prepare = earlier_output,
       .output = "$S/out",
       .environment = shim,
       .status = status,
       .check = [](const Scene& scene) { kept_as_it_was(scene, "out"); }},
      {.name = signal_name + "_while_writing_in_place",
       .prepare = hard_linked_output,
       .output = "$S/out",
       .environment = shim,
       .status = status,
       .check = [](const Scene& scene) { EXPECT_EQ(read_file(scene.path("other")), ""); }},
      {.name = signal_name + "_while_writing_to_the_callers_descriptor",
       .prepare = earlier_log,
       .output = "/dev/stdout",
       .shell = "exec $RUN >> $S/log",
       .environment = shim,
       .status = status,
       .check = [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("log")) == kOld + scene.copy); }},
  };
}

// A replacement of $S/out whose new file is refused, by a directory or a file system that lacks a
// right or a feature, writes the existing file in place; one whose new file fails otherwise fails
// the run before the earlier output is emptied.
Case written_in_place_or_kept(Case c, bool refusal) {
  if (refusal) {
    c.check = [](const Scene& scene) { keeps_inode_and_holds_copy(scene, "out"); };
  } else {
    c = cannot_write(std::move(c));
    c.check = [](const Scene& scene) { kept_as_it_was(scene, "out"); };
  }
  return c;
}

// Only the directory's or the file system's refusal of the new file sends an existing output in
// place; a disk that is full or a process out of descriptors fails the run before the earlier output
// is emptied, since writing it in place would fare no better.
std::vector<Case> new_file_failures() {
  std::vector<Case> cases;
  for (const auto& [name, error, refusal] : std::vector<std::tuple<std::string, int, bool>>{
           {"enospc", ENOSPC, false},
           {"edquot", EDQUOT, false},
           {"emfile", EMFILE, false},
           {"eacces", EACCES, true},
           {"erofs", EROFS, true}}) {
    Case c{.name = "new_file_refused_with_" + name,
           .prepare = earlier_output,
           .output = "$S/out",
           .environment = with_fault_shim({"CREATE_FAULT_DIR=$S/", "CREATE_FAULT_ERRNO=" + std::to_string(error)})};
    cases.push_back(written_in_place_or_kept(std::move(c), refusal));
  }
  return cases;
}

// Turns one of the kernel's protections (/proc/sys/fs/<name>) on for the row, and puts it back as
// it was when the row ends. Rows that use it run alone, so that no other row sees the setting.
std::optional<std::string> protect_for_the_run(Scene& scene, const std::string& name) {
  const std::string setting = "/proc/sys/fs/" + name;
  const std::string before = read_file(setting);
  if (before.empty()) return "no fs." + name + " here";
  write_file(setting, "1\n");
  if (read_file(setting) != "1\n") return "cannot set fs." + name;
  scene.undos.push_back([setting, before] { write_file(setting, before); });
  return std::nullopt;
}

// A directory that everybody may write, sticky as /tmp is: $S/shared.
void shared_sticky_directory(Scene& scene) {
  fs::create_directory(scene.path("shared"));
  fs::permissions(scene.path("shared"), fs::perms::all | fs::perms::sticky_bit);
}

// As nobody, in a directory anybody may write: the classic /tmp clobber. With
// fs.protected_symlinks set, the kernel refuses to follow such a link for anyone else.
const std::string kAsNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- ";

// $S/shared/out, a link that nobody planted, to `target`.
std::optional<std::string> planted_link(Scene& scene, const std::string& target) {
  if (std::optional<std::string> reason = protect_for_the_run(scene, "protected_symlinks")) return reason;
  shared_sticky_directory(scene);
  fs::create_symlink(target, scene.path("shared/out"));
  if (::lchown(scene.path("shared/out").c_str(), kNobody, kNobody) != 0) return "cannot give a link to nobody";
  return std::nullopt;
}

// A file only root may add names to: a link that leads there must not make root create one.
void root_only_directory(Scene& scene) { fs::create_directory(scene.path("fixed")); }

std::optional<std::string> victim(Scene& scene) {
  write_file(scene.path("victim"), kOld);
  scene.inode = inode_of(scene.path("victim"));
  return std::nullopt;
}

void nothing_made_in_fixed(const Scene& scene) {
  EXPECT_EQ(other_files(scene.path("fixed"), {}), std::vector<std::string>{}) << "a file was made where the link led";
}

// Runs with at most `limit` descriptors, for each way of writing: a run either succeeds or, out of
// descriptors (the dynamic loader itself may be), fails with the earlier output as it was, absent
// when it was new, and nothing else left behind.
std::vector<Case> descriptor_limit_cases() {
  struct Way {
    std::string name;
    bool needs_root;
    Prepare prepare;
    std::string output;
    std::function<void(const Scene&)> kept;
  };
  const auto absent = [](const std::string& name) {
    return [name](const Scene& scene) { EXPECT_FALSE(file_exists(scene.path(name))) << "a new output was left"; };
  };
  const std::vector<Way> ways = {
      {"in_place", false, hard_linked_output, "$S/out", [](const Scene& scene) { kept_as_it_was(scene, "other"); }},
      {"replacing", false, earlier_output, "$S/out", [](const Scene& scene) { kept_as_it_was(scene, "out"); }},
      {"new", false, [](Scene&) { return std::optional<std::string>(); }, "$S/out", absent("out")},
      {"append_only_directory", true, flagged_directory("log", FS_APPEND_FL, true), "$S/log/out",
       [](const Scene& scene) { kept_as_it_was(scene, "log/out"); }},
      {"new_in_an_append_only_directory", true, flagged_directory("log", FS_APPEND_FL, false), "$S/log/out",
       absent("log/out")},
  };
  std::vector<Case> cases;
  for (const Way& way : ways) {
    for (int limit = 3; limit <= 11; ++limit) {
      cases.push_back({.name = "at_most_" + std::to_string(limit) + "_descriptors_" + way.name,
                       .needs_root = way.needs_root,
                       .prepare = way.prepare,
                       .output = way.output,
                       .shell = "ulimit -n " + std::to_string(limit) + "; exec $RUN",
                       .status = std::nullopt,
                       .err = std::nullopt,
                       .check = [way](const Scene& scene) {
                         const std::string written = scene.expand(way.output);
                         if (scene.status == 0) {
                           EXPECT_TRUE(read_file(written) == scene.copy) << "not exactly the finished output";
                           return;
                         }
                         // 127: the loader found no descriptor for the program's libraries.
                         EXPECT_TRUE(scene.status == 255 || scene.status == 127) << "status " << scene.status;
                         way.kept(scene);
                       }});
    }
  }
  return cases;
}

// The new file of a replacement is refused (EPERM, EOPNOTSUPP) or fails (ENOSPC, EIO) as it is given
// the existing file's mode, extended attributes or inode flags: a refusal writes the existing file
// in place, a failure fails the run before the earlier output is emptied.
std::vector<Case> attribute_failures() {
  const Prepare dressed_output = [](Scene& scene) -> std::optional<std::string> {
    earlier_output(scene);
    if (::setxattr(scene.path("out").c_str(), "user.origin", "panel 3", 7, 0) != 0) {
      return "the scratch file system has no user extended attributes";
    }
    if (!change_flags(scene.path("out"), FS_NODUMP_FL, true)) return "the scratch file system has no chattr +d";
    return std::nullopt;
  };
  std::vector<Case> cases;
  for (const std::string call : {"fchmod", "fsetxattr", "setflags"}) {
    for (const auto& [name, error, refusal] : std::vector<std::tuple<std::string, int, bool>>{
             {"enospc", ENOSPC, false}, {"eio", EIO, false}, {"eperm", EPERM, true}, {"eopnotsupp", EOPNOTSUPP, true}}) {
      Case c{.name = call + "_of_the_new_file_fails_with_" + name,
             .prepare = dressed_output,
             .output = "$S/out",
             .environment = with_fault_shim({"ATTR_FAULT_CALL=" + call, "ATTR_FAULT_ERRNO=" + std::to_string(error)})};
      cases.push_back(written_in_place_or_kept(std::move(c), refusal));
    }
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases = {
      {.name = "empty_path",
       .output = "",
       .status = 255,
       .err = "Cannot write to file \n",
       .check =
           [](const Scene& scene) {
             EXPECT_EQ(other_files(scene.path(""), {"ref.hap", "tags.txt"}), std::vector<std::string>{});
           }},

      // The file reached decides, not the path: the guard refuses an input however it is reached,
      // and a path that a plain write could not follow fails as a plain write would.
      {.name = "links_past_the_kernels_limit",
       .prepare = links_past_the_kernels_limit,
       .output = "$S/out",
       .status = 255,
       .err = "Cannot write to file $S/out\n",
       .check = reference_untouched},
      // The kernel's own lookup decides which file the path reaches, and whether this user may
      // reach it: a link planted by another user in a sticky directory is not followed, to a file
      // or to a new name, not even by root.
      cannot_write(
          {.name = "planted_link_to_a_file_under_protected_symlinks",
           .needs_root = true,
           .prepare =
               [](Scene& scene) {
                 victim(scene);
                 return planted_link(scene, scene.path("victim"));
               },
           .output = "$S/shared/out",
           .check = [](const Scene& scene) { kept_as_it_was(scene, "victim"); }}),
      cannot_write(
          {.name = "planted_dangling_link_under_protected_symlinks",
           .needs_root = true,
           .prepare =
               [](Scene& scene) {
                 root_only_directory(scene);
                 return planted_link(scene, scene.path("fixed/new"));
               },
           .output = "$S/shared/out",
           .check = nothing_made_in_fixed}),
      // Planted after the lookup found no file there: the link towards the new name is judged as
      // the kernel judges it.
      cannot_write(
          {.name = "dangling_link_planted_after_the_lookup_under_protected_symlinks",
           .needs_root = true,
           .prepare =
               [](Scene& scene) -> std::optional<std::string> {
                 root_only_directory(scene);
                 if (std::optional<std::string> reason = protect_for_the_run(scene, "protected_symlinks")) return reason;
                 shared_sticky_directory(scene);
                 return std::nullopt;
               },
           .output = "$S/shared/out",
           // The first opening is the kernel's lookup; the second, the program's own look at the name.
           .environment = with_fault_shim({"OPEN_HOOK_PATH=$S/shared/out", "OPEN_HOOK_NTH=2", "OPEN_HOOK_WHEN=opening",
                                           "OPEN_HOOK_COMMAND=" + kAsNobody + "ln -s $S/fixed/new $S/shared/out"}),
         .check = nothing_made_in_fixed}),
      // An existing output swapped for a link elsewhere after the lookup reached it: the name no
      // longer holds the file the lookup reached, and the file the link leads to is not touched.
      cannot_write(
          {.name = "existing_output_swapped_for_a_link_after_the_lookup",
           .prepare =
               [](Scene& scene) {
                 earlier_output(scene);
                 return victim(scene);
               },
           .output = "$S/out",
           .environment = with_fault_shim({"OPEN_HOOK_PATH=$S/out", "OPEN_HOOK_NTH=2", "OPEN_HOOK_WHEN=opening",
                                           "OPEN_HOOK_COMMAND=ln -sf victim $S/out"}),
         .check = [](const Scene& scene) { kept_as_it_was(scene, "victim"); }}),
      // Opened by its path: swapped for a hard link of the reference after the lookup and the
      // program's look at the name, just before the opening; the file opened is judged.
      refused_as_input(
          {.name = "fifo_swapped_for_a_hard_link_of_the_reference_before_it_is_opened",
           .prepare = [](Scene& scene) -> std::optional<std::string> {
             if (::mkfifo(scene.path("out").c_str(), 0666) != 0) return "cannot make a FIFO here";
             return std::nullopt;
           },
           .output = "$S/out",
           .environment = with_fault_shim({"OPEN_HOOK_PATH=$S/out", "OPEN_HOOK_NTH=3", "OPEN_HOOK_WHEN=opening",
                                           "OPEN_HOOK_COMMAND=ln -f $S/ref.hap $S/out"})}),
      // A descriptor on an input is named an input, even one that could not be written.
      refused_as_input({.name = "read_only_descriptor_on_the_reference",
                        .output = "/dev/fd/3",
                        .shell = "exec $RUN 3< $S/ref.hap"}),
      refused_as_input({.name = "dev_stdout_appending_to_the_reference",
                        .output = "/dev/stdout",
                        .shell = "exec $RUN >> $S/ref.hap"}),
      // An input that cannot be opened for writing is still named as an input.
      refused_as_input({.name = "reference_that_cannot_be_written",
                        .needs_root = true,
                        .prepare = [](Scene& scene) { return flag_for_the_run(scene, "ref.hap", FS_IMMUTABLE_FL); },
                        .output = "$S/ref.hap"}),
      // Swapped for a link to the reference after its name was judged and before it is opened: the
      // file opened is judged again before anything is emptied.
      refused_as_input(
          {.name = "output_swapped_for_the_reference_after_it_was_judged",
           .prepare = [](Scene& scene) -> std::optional<std::string> {
             if (::mkfifo(scene.path("out").c_str(), 0666) != 0) return "cannot make a FIFO here";
             return std::nullopt;
           },
           .output = "$S/out",
           .environment = with_fault_shim({"OPEN_HOOK_PATH=$S/out", "OPEN_HOOK_NTH=1", "OPEN_HOOK_WHEN=opening",
                                           "OPEN_HOOK_COMMAND=ln -sf ref.hap $S/out"})}),
      refused_as_input(
          {.name = "another_process_descriptor_on_the_reference",
           .output = "$S/held",
           .shell = "sleep 30 3< $S/ref.hap & ln -s /proc/$!/fd/3 $S/held && $RUN; s=$?; kill $!; exit $s"}),

      // The caller's descriptor is written as it stands, appending included: the log keeps what it
      // held, and what the caller writes afterwards follows the output.
      {.name = "dev_stdout_on_a_file_opened_for_appending",
       .prepare = earlier_log,
       .output = "/dev/stdout",
       .shell = "{ $RUN; echo footer; } >> $S/log",
       .check =
           [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("log")) == kOld + scene.copy + "footer\n"); }},
      {.name = "dev_stdout_between_a_header_and_a_footer",
       .output = "/dev/stdout",
       .shell = "{ echo header; $RUN; echo footer; } > $S/log",
       .check =
           [](const Scene& scene) {
             EXPECT_TRUE(read_file(scene.path("log")) == "header\n" + scene.copy + "footer\n");
           }},
      // Some runtimes hand a child a non-blocking pipe: a full pipe is waited on, the slow reader
      // gets every byte, and the pipe, whose flags the caller shares, stays non-blocking.
      {.name = "callers_non_blocking_pipe_with_a_slow_reader",
       .prepare =
           [](Scene& scene) {
             scene.make_reference(40);  // far more than a pipe holds
             return std::optional<std::string>();
           },
       .output = "/dev/stdout",
       .shell = "$RUN && python3 -c 'import os, sys; sys.exit(os.get_blocking(1))'",
       .slow_nonblocking_reader_ms = 300,
       .out = "$COPY"},
      {.name = "dev_fd_on_a_socket", .output = "/dev/fd/1", .output_to_socket = true, .out = "$COPY"},
      {.name = "dev_stdout_on_a_file_with_no_name",
       .output = "/dev/stdout",
       .shell = "exec 3<> $S/gone && rm $S/gone && $RUN >&3 && cat /dev/fd/3",
       .out = "$COPY"},
      // Closed by the caller, the number is free for the program's own files, which are not the caller's.
      {.name = "closed_standard_output",
       .output = "/dev/stdout",
       .shell = "exec $RUN >&-",
       .status = 255,
       .err = "Cannot write to file /dev/stdout\n"},
      // Another process's descriptor is opened by its path, and its file emptied as a plain write empties it.
      {.name = "another_process_descriptor_on_a_longer_file",
       .prepare = earlier_log,
       .output = "$S/held",
       .shell = "sleep 30 3>> $S/log & ln -s /proc/$!/fd/3 $S/held && $RUN; s=$?; kill $!; exit $s",
       .check = [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("log")) == scene.copy); }},

      {.name = "second_hard_link",
       .prepare = hard_linked_output,
       .output = "$S/out",
       .check =
           [](const Scene& scene) {
             keeps_inode_and_holds_copy(scene, "out");
             EXPECT_TRUE(read_file(scene.path("other")) == scene.copy);
           }},
      // The replacement is a new file that nobody can tell from the old one but by its content.
      {.name = "replaced_with_owner_group_and_set_id_bits",
       .needs_root = true,
       .prepare = [](Scene& scene) { return output_of_nobody(scene, "out", 06750); },
       .output = "$S/out",
       .check =
           [](const Scene& scene) {
             replaced_by_copy(scene, "out");
             struct stat status = {};
             ASSERT_EQ(::stat(scene.path("out").c_str(), &status), 0);
             EXPECT_EQ(status.st_uid, kNobody);
             EXPECT_EQ(status.st_gid, kNobody);
             EXPECT_EQ(status.st_mode & 07777, 06750u);
           }},
      {.name = "replaced_with_extended_attribute",
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             earlier_output(scene);
             if (::setxattr(scene.path("out").c_str(), "user.origin", "panel 3", 7, 0) != 0) {
               return "the scratch file system has no user extended attributes";
             }
             return std::nullopt;
           },
       .output = "$S/out",
       .check =
           [](const Scene& scene) {
             replaced_by_copy(scene, "out");
             char value[16] = {};
             EXPECT_EQ(::getxattr(scene.path("out").c_str(), "user.origin", value, sizeof value), 7);
             EXPECT_STREQ(value, "panel 3");
           }},
      // Every flag chattr sets is kept: nodump (d), DAX (x), and none is taken from the directory.
      replaced_with_flag("replaced_with_nodump_flag", FS_NODUMP_FL, 'd'),
      replaced_with_flag("replaced_with_dax_flag", FS_DAX_FL, 'x'),
      {.name = "replaced_in_a_dax_directory",
       .prepare = flagged_directory("dax", FS_DAX_FL, true),
       .output = "$S/dax/out",
       .check =
           [](const Scene& scene) {
             replaced_by_copy(scene, "dax/out");
             EXPECT_FALSE(has_flags(scene.path("dax/out"), FS_DAX_FL)) << "chattr +x taken from the directory";
           }},
      // The new file is private from its creation until it has the old file's mode.
      {.name = "replacement_of_a_private_output_is_made_private",
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             earlier_output(scene);
             fs::permissions(scene.path("out"), fs::perms::owner_read | fs::perms::owner_write);
             return std::nullopt;
           },
       .output = "$S/out",
       .environment = with_fault_shim({"CREATE_MODE_LOG=$S/modes"}),
       .check =
           [](const Scene& scene) {
             replaced_by_copy(scene, "out");
             EXPECT_EQ(read_file(scene.path("modes")), "600\n");
           }},
      // As a container's volume: the name cannot be renamed over, the file must be written.
      {.name = "bind_mount",
       .needs_root = true,
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             write_file(scene.path("volume"), kOld);
             write_file(scene.path("out"), "");
             if (run_program("/bin/mount", {"--bind", scene.path("volume"), scene.path("out")}).status != 0) {
               return "cannot bind-mount here";
             }
             const std::string mount_point = scene.path("out");
             scene.undos.push_back([mount_point] { static_cast<void>(run_program("/bin/umount", {mount_point})); });
             return std::nullopt;
           },
       .output = "$S/out",
       .check = [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("volume")) == scene.copy); }},
      // A writable file in a directory the user cannot write.
      {.name = "read_only_directory",
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             fs::create_directory(scene.path("fixed"));
             write_file(scene.path("fixed/out"), kOld);
             if (running_as_root() && ::chown(scene.path("fixed/out").c_str(), kNobody, kNobody) != 0) {
               return "cannot give a file to nobody";
             }
             fs::permissions(scene.path("fixed"), fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
             if (!running_as_root()) fs::permissions(scene.path("fixed"), fs::perms::owner_write, fs::perm_options::remove);
             scene.inode = inode_of(scene.path("fixed/out"));
             return std::nullopt;
           },
       .output = "$S/fixed/out",
       .as_another_user = true,
       .check =
           [](const Scene& scene) {
             fs::permissions(scene.path("fixed"), fs::perms::owner_write, fs::perm_options::add);
             keeps_inode_and_holds_copy(scene, "fixed/out");
           }},
      // Another user's writable file in a sticky directory, such as /tmp: only its owner may rename over it.
      {.name = "sticky_directory",
       .needs_root = true,
       .prepare =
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
       .output = "$S/shared/out",
       .as_another_user = true,
       .check =
           [](const Scene& scene) {
             keeps_inode_and_holds_copy(scene, "shared/out");
             struct stat status = {};
             ASSERT_EQ(::stat(scene.path("shared/out").c_str(), &status), 0);
             EXPECT_EQ(status.st_uid, ::geteuid());
           }},
      // A file planted by another user in a sticky directory that others may write: the kernel
      // refuses it to a plain write, so the program refuses it too, and touches nothing.
      {.name = "planted_file_under_protected_regular",
       .needs_root = true,
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             if (std::optional<std::string> reason = protect_for_the_run(scene, "protected_regular")) return reason;
             shared_sticky_directory(scene);
             return output_of_nobody(scene, "shared/out", 0666);
           },
       .output = "$S/shared/out",
       .status = 255,
       .err = "Cannot write to file $S/shared/out\n",
       .check = [](const Scene& scene) { kept_as_it_was(scene, "shared/out"); }},
      // A directory that allows no rename (chattr +a, +i) gets no temporary file: it could be
      // neither renamed into place nor removed.
      {.name = "append_only_directory_with_an_earlier_output",
       .needs_root = true,
       .prepare = flagged_directory("log", FS_APPEND_FL, true),
       .output = "$S/log/out",
       .check = [](const Scene& scene) { keeps_inode_and_holds_copy(scene, "log/out"); }},
      {.name = "append_only_directory_with_a_new_output",
       .needs_root = true,
       .prepare = flagged_directory("log", FS_APPEND_FL, false),
       .output = "$S/log/out",
       .check = [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("log/out")) == scene.copy); }},
      {.name = "append_only_directory_with_a_new_output_and_a_signal",
       .needs_root = true,
       .prepare = flagged_directory("log", FS_APPEND_FL, false),
       .output = "$S/log/out",
       .environment = with_fault_shim({"WRITE_SIGNAL_DIR=$S/log/", "WRITE_SIGNAL=" + std::to_string(SIGTERM)}),
       .status = 128 + SIGTERM,
       .check =
           [](const Scene& scene) {
             EXPECT_TRUE(file_exists(scene.path("log/out")));
             EXPECT_EQ(read_file(scene.path("log/out")), "");
           }},
      {.name = "immutable_directory_with_an_earlier_output",
       .needs_root = true,
       .prepare = flagged_directory("fixed", FS_IMMUTABLE_FL, true),
       .output = "$S/fixed/out",
       .check = [](const Scene& scene) { keeps_inode_and_holds_copy(scene, "fixed/out"); }},
      // The temporary name is longer than the output's; every path the system takes must work.
      {.name = "path_of_4090_bytes",
       .prepare =
           [](Scene& scene) -> std::optional<std::string> {
             scene.output = deep_directory(scene, 4090 - 4) + "/out";
             return std::nullopt;
           },
       .check =
           [](const Scene& scene) {
             ASSERT_EQ(scene.output.size(), 4090u);
             EXPECT_TRUE(read_file(scene.output) == scene.copy);
           }},

      // Ended early while writing in place: the file is left empty, never holding part of the output.
      {.name = "write_failure_in_place",
       .prepare = hard_linked_output,
       .output = "$S/out",
       .shell = "ulimit -f 16; exec $RUN",
       .status = 255,
       .err = "Cannot write to file $S/out\n",
       .check =
           [](const Scene& scene) {
             EXPECT_EQ(read_file(scene.path("out")), "");
             EXPECT_EQ(inode_of(scene.path("out")), scene.inode);
           }},
      {.name = "close_fails_while_replacing",
       .prepare = earlier_output,
       .output = "$S/out",
       .environment = with_fault_shim({"CLOSE_FAULT_DIR=$S/"}),
       .status = 255,
       .err = "Cannot write to file $S/out\n",
       .check = [](const Scene& scene) { kept_as_it_was(scene, "out"); }},
      {.name = "close_fails_while_writing_in_place",
       .prepare = hard_linked_output,
       .output = "$S/out",
       .environment = with_fault_shim({"CLOSE_FAULT_DIR=$S/"}),
       .status = 255,
       .err = "Cannot write to file $S/out\n",
       .check =
           [](const Scene& scene) {
             EXPECT_EQ(read_file(scene.path("other")), "");
             EXPECT_EQ(inode_of(scene.path("other")), scene.inode);
           }},
      // Ended early while writing a replacement: the earlier output stays as it was.
      {.name = "sigusr1_during_the_write",
       .prepare = earlier_output,
       .output = "$S/out",
       .environment = with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(SIGUSR1)}),
       .status = 128 + SIGUSR1,
       .check = [](const Scene& scene) { kept_as_it_was(scene, "out"); }},
      // A signal the run was started to ignore, as under nohup, does not end it.
      {.name = "sigterm_ignored_from_the_start",
       .prepare = earlier_output,
       .output = "$S/out",
       .shell = "trap '' TERM; exec $RUN",
       .environment = with_fault_shim({"WRITE_SIGNAL_DIR=$S/", "WRITE_SIGNAL=" + std::to_string(SIGTERM)}),
       .check = [](const Scene& scene) { EXPECT_TRUE(read_file(scene.path("out")) == scene.copy); }},
  };
  for (Case& c : new_file_failures()) cases.push_back(std::move(c));
  for (Case& c : attribute_failures()) cases.push_back(std::move(c));
  for (Case& c : descriptor_limit_cases()) cases.push_back(std::move(c));
  for (const auto& [name, number] : std::vector<std::pair<std::string, int>>{
           {"sigterm", SIGTERM}, {"sigint", SIGINT}, {"sighup", SIGHUP}, {"sigrtmin_plus_2", SIGRTMIN + 2}}) {
    for (Case& c : signal_cases(name, number)) cases.push_back(std::move(c));
  }
  return cases;
}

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
  options.output_to_socket = c.output_to_socket;
  options.slow_nonblocking_reader_ms = c.slow_nonblocking_reader_ms;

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
  if (c.status) {
    EXPECT_EQ(result.status, *c.status);
  }
  if (c.err) {
    EXPECT_EQ(result.err, scene.expand(*c.err));
  }
  EXPECT_TRUE(result.out == (c.out == "$COPY" ? scene.copy : c.out)) << "standard output differs";
  EXPECT_EQ(scene.temporaries(), std::vector<std::string>{});
  scene.status = result.status;
  if (c.check) c.check(scene);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputPaths, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
