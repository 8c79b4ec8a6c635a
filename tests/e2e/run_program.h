#pragma once
// Runs a program and collects what it wrote and how it ended.

#include <string>
#include <vector>

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number
  bool timed_out = false;
};

struct RunOptions {
  std::string cwd;                       // empty: the current directory
  std::vector<std::string> environment;  // "NAME=value" entries added to this process's own
  int timeout_seconds = 120;             // then the program is killed, so that a hang fails the test
  bool output_to_socket = false;         // standard output is a socket, as a service manager gives, not a pipe
  int slow_nonblocking_reader_ms = 0;    // > 0: standard output is non-blocking and read only this many ms later
};

// Runs `program` with `args` (the program name is added as argv[0]), with standard input from
// /dev/null.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// Reads a whole file; fails the calling test through the return value being empty when missing.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// `text` with every `mark` replaced by `with`.
std::string replace_all(std::string text, const std::string& mark, const std::string& with);

// The names in `dir` other than those in `expected`, such as a temporary file left behind.
std::vector<std::string> other_files(const std::string& dir, const std::vector<std::string>& expected);

// A fresh empty directory under the build tree's temporary area, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // `text` with every "$S/" standing for this directory.
  std::string expand(const std::string& text) const { return replace_all(text, "$S/", path_ + "/"); }

 private:
  std::string path_;
};
