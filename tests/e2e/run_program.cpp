/*
 * Starts a program with standard input from /dev/null and its standard output and error on
 * close-on-exec pipes (or a socket pair for output), then reads both until they close, killing it
 * at the deadline, and reaps it for its status. Draining has to come before waitpid, because a
 * program blocked on a full pipe would never exit. The other helpers read, write and compare
 * files, and ScratchDir owns a temporary directory for one test.
 */
#include "run_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

// Collects both outputs until the program closes them, standard output from `out_from` on; past
// the deadline the program is killed.
void drain(pid_t pid, int out_fd, int err_fd, Clock::time_point deadline, Clock::time_point out_from,
           ProgramResult& result) {
  // A slot is set to -1 when its descriptor reaches end of file or fails, and the loop ends when
  // both slots are closed.
  int fds[2] = {out_fd, err_fd};  // -1 once closed
  int open_count = 2;
  char buffer[65536];
  std::string& out = result.out;
  std::string& err = result.err;
  while (open_count > 0) {
    const auto now = Clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0 && !result.timed_out) {
      kill(pid, SIGKILL);
      result.timed_out = true;
    }
    // The wait is capped at one second, so the deadline is checked again at least that often.
    // After the kill it waits without limit, for the killed program's pipes to close.
    long long wait_ms = result.timed_out ? -1 : std::min<long long>(left.count(), 1000);
    // A killed program has nothing more to wait for.
    const bool out_held = now < out_from && !result.timed_out;
    if (out_held) {
      // Rounding up stops poll from waking early and spinning. For example, 0.4 ms left becomes 1
      // ms, not 0.
      const long long until_out = std::chrono::ceil<std::chrono::milliseconds>(out_from - now).count();
      wait_ms = wait_ms < 0 ? until_out : std::min(wait_ms, until_out);
    }
    // While output is held, its slot is -1, which poll ignores. Standard output then stays unread,
    // and standard error is still collected.
    pollfd polled[2] = {{out_held ? -1 : fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    // A timeout or an error such as EINTR only restarts the loop, which checks the deadline and
    // hold again.
    if (poll(polled, 2, static_cast<int>(wait_ms)) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP or POLLERR alone still leads to a read. That read returns 0 or -1, which closes
      // the slot.
      if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = read(fds[i], buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i]);
        fds[i] = -1;
        --open_count;
      }
    }
  }
}
}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
  // The deadline is taken before the pipes are made and the program starts, so both count against
  // the timeout.
  const auto deadline = Clock::now() + std::chrono::seconds(options.timeout_seconds);
  // Close-on-exec, so that the program inherits only its three standard descriptors.
  int out_pipe[2], err_pipe[2];
  const int out_made = options.output_to_socket ? socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out_pipe)
                                                : pipe2(out_pipe, O_CLOEXEC);
  if (out_made != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The flag belongs to the pipe itself, so the program's standard output shares it.
  if (options.slow_nonblocking_reader_ms > 0 &&
      fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK) != 0) {
    throw std::runtime_error("fcntl");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp;
  // Entries from options are placed after the inherited ones, not merged with them.
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (const std::string& entry : options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write ends. Otherwise the read ends would never see end of file and
  // drain would not return.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  ProgramResult result;
  drain(pid, out_pipe[0], err_pipe[0], deadline,
        Clock::now() + std::chrono::milliseconds(options.slow_nonblocking_reader_ms), result);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  // A program ended by a signal gets 128 plus its number, as a shell reports it. For example,
  // SIGKILL (9) gives 137.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string replace_all(std::string text, const std::string& mark, const std::string& with) {
  // The search resumes past the inserted text, so a `with` that contains `mark` is not replaced
  // again. For example, "a" to "aa" in "a" gives "aa".
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + with.size())) {
    text.replace(at, mark.size(), with);
  }
  return text;
}

std::vector<std::string> other_files(const std::string& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnak-test-XXXXXX").string();
  // mkdtemp overwrites the trailing XXXXXX in place, so pattern then holds the created directory's
  // name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}
