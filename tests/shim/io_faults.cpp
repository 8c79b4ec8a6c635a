// Preloaded into a program under test, this library stages faults of the system underneath it.
// Each is set through the environment and is off unless its variables are given:
//
// A failing disk: the reads of one file fail with EIO from a given byte offset on.
//   READ_FAULT_PATH    the file
//   READ_FAULT_OFFSET  the first byte that cannot be read (reads before it are cut short there)
//   READ_FAULT_AFTER   how many times the file must first have been read to its end (default 0),
//                      so that a fault can wait for a later pass over the same file
//
// Another process at work on an input between or during the passes: a shell command runs just
// before the n-th opening of a file, or just before the first read through that opening (the
// program has then opened and examined the file, and its pass is under way). Openings through
// open and openat count, O_PATH ones included, whatever comes of them; the file need not exist
// yet, and a name that is a link counts as its target while the link leads somewhere.
//   OPEN_HOOK_PATH     the file
//   OPEN_HOOK_NTH      which opening, counting from 1
//   OPEN_HOOK_WHEN     "opening" or "reading"
//   OPEN_HOOK_COMMAND  the command, run by /bin/sh without this library
//
// A signal in the middle of writing: the program sends itself a signal right after its first
// write to a file in a given directory, so that the file then holds part of the output.
//   WRITE_SIGNAL_DIR   the directory
//   WRITE_SIGNAL       the signal number
//
// A file system that reports a failed write only at the close: closing a file in a given
// directory fails with EIO (the descriptor is closed all the same, as the kernel does).
//   CLOSE_FAULT_DIR    the directory
//
// A new file that cannot be made: creating one exclusively (O_CREAT with O_EXCL, as a temporary
// file is made) through openat in a given directory fails with a given error, as a full disk, a
// process out of descriptors or a directory that refuses it would.
//   CREATE_FAULT_DIR   the directory
//   CREATE_FAULT_ERRNO the error number
//
// The permissions a new file is made with: every exclusive creation through open or openat adds
// the mode it asks for, in octal, as one line to a log, before the call is made.
//   CREATE_MODE_LOG    the log
//
// A file system that refuses the attributes of a copy: every call of one kind on the program's
// temporary file (a name beginning with ".varnak2merel-") fails with a given error, changing nothing.
//   ATTR_FAULT_CALL    "fchmod", "fsetxattr" or "setflags" (ioctl FS_IOC_SETFLAGS)
//   ATTR_FAULT_ERRNO   the error number
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

struct Settings {
  char read_path[PATH_MAX] = {};
  long long read_offset = 0;
  long long read_after = 0;
  bool read_fault = false;

  char hook_path[PATH_MAX] = {};
  long long hook_nth = 0;
  bool hook_at_read = false;
  std::string hook_command;
  bool open_hook = false;

  std::string write_dir;  // with a final '/'
  int write_signal = 0;

  std::string close_dir;  // with a final '/'

  std::string create_dir;  // with a final '/'
  int create_errno = 0;

  std::string mode_log;

  std::string attr_call;
  int attr_errno = 0;
};

// `path` made absolute with its links resolved; a final name that does not exist, or is a link
// that leads nowhere, is kept as it stands in its resolved directory.
bool resolve(std::string path, char (&resolved)[PATH_MAX]) {
  if (path.empty()) return false;
  if (realpath(path.c_str(), resolved) != nullptr) return true;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
  char parent[PATH_MAX];
  if (realpath(directory.c_str(), parent) == nullptr) return false;
  std::string joined = parent;
  if (joined.back() != '/') joined += '/';
  joined += path.substr(slash + 1);  // the whole path when it has no '/'
  if (joined.size() >= PATH_MAX) return false;
  std::memcpy(resolved, joined.c_str(), joined.size() + 1);
  return true;
}

const Settings& settings() {
  static const Settings loaded = [] {
    Settings s;
    const char* path = std::getenv("READ_FAULT_PATH");
    const char* offset = std::getenv("READ_FAULT_OFFSET");
    if (path != nullptr && offset != nullptr && realpath(path, s.read_path) != nullptr) {
      const char* after = std::getenv("READ_FAULT_AFTER");
      s.read_offset = std::atoll(offset);
      s.read_after = after != nullptr ? std::atoll(after) : 0;
      s.read_fault = true;
    }
    const char* hook_path = std::getenv("OPEN_HOOK_PATH");
    const char* nth = std::getenv("OPEN_HOOK_NTH");
    const char* when = std::getenv("OPEN_HOOK_WHEN");
    const char* command = std::getenv("OPEN_HOOK_COMMAND");
    if (hook_path != nullptr && nth != nullptr && when != nullptr && command != nullptr &&
        resolve(hook_path, s.hook_path)) {
      s.hook_nth = std::atoll(nth);
      s.hook_at_read = std::strcmp(when, "reading") == 0;
      s.hook_command = command;
      s.open_hook = true;
    }
    const char* write_dir = std::getenv("WRITE_SIGNAL_DIR");
    const char* write_signal = std::getenv("WRITE_SIGNAL");
    char resolved[PATH_MAX];
    if (write_dir != nullptr && write_signal != nullptr && realpath(write_dir, resolved) != nullptr) {
      s.write_dir = std::string(resolved) + "/";
      s.write_signal = std::atoi(write_signal);
    }
    const char* close_dir = std::getenv("CLOSE_FAULT_DIR");
    if (close_dir != nullptr && realpath(close_dir, resolved) != nullptr) s.close_dir = std::string(resolved) + "/";
    const char* create_dir = std::getenv("CREATE_FAULT_DIR");
    const char* create_errno = std::getenv("CREATE_FAULT_ERRNO");
    if (create_dir != nullptr && create_errno != nullptr && realpath(create_dir, resolved) != nullptr) {
      s.create_dir = std::string(resolved) + "/";
      s.create_errno = std::atoi(create_errno);
    }
    const char* mode_log = std::getenv("CREATE_MODE_LOG");
    if (mode_log != nullptr) s.mode_log = resolve(mode_log, resolved) ? resolved : mode_log;
    const char* attr_call = std::getenv("ATTR_FAULT_CALL");
    const char* attr_errno = std::getenv("ATTR_FAULT_ERRNO");
    if (attr_call != nullptr && attr_errno != nullptr) {
      s.attr_call = attr_call;
      s.attr_errno = std::atoi(attr_errno);
    }
    return s;
  }();
  return loaded;
}

// Relative paths in the settings name files from where the program starts, whatever it does later.
__attribute__((constructor)) void load_settings() { settings(); }

template <typename Real>
Real next_symbol(const char* name) {
  return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

// The file an open descriptor stands for, or "" when it has none.
std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t length = readlink(link, target, sizeof target - 1);
  return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// ---- read faults ----

long long ends_seen = 0;  // reads of the file that returned its end

bool is_read_target(int fd) { return settings().read_fault && path_of(fd) == settings().read_path; }

// Applies the fault to a read of `count` bytes at `offset`: false when the read must fail,
// otherwise `count` may be cut short so that the next read meets the faulty byte.
bool allow(long long offset, size_t& count) {
  if (ends_seen < settings().read_after) return true;
  if (offset >= settings().read_offset) return false;
  if (offset + static_cast<long long>(count) > settings().read_offset) {
    count = static_cast<size_t>(settings().read_offset - offset);
  }
  return true;
}

ssize_t note_end(ssize_t got) {
  if (got == 0) ++ends_seen;
  return got;
}

// ---- the open hook ----

long long hook_openings = 0;
int hook_fd = -1;  // the opening whose first read runs the hook

// Whether this opening of `path` is the one the hook waits for.
bool is_hook_opening(const std::string& path) {
  if (!settings().open_hook) return false;
  char resolved[PATH_MAX];
  if (!resolve(path, resolved) || std::strcmp(resolved, settings().hook_path) != 0) return false;
  return ++hook_openings == settings().hook_nth;
}

// The path openat reaches from `directory`, or "" when the directory has no name.
std::string path_at(int directory, const char* path) {
  if (path == nullptr) return std::string();
  if (path[0] == '/' || directory == AT_FDCWD) return path;
  const std::string base = path_of(directory);
  return base.empty() ? base : base + "/" + path;
}

void run_hook() {
  const int saved_errno = errno;
  unsetenv("LD_PRELOAD");  // the command's own programs run without the faults
  if (std::system(settings().hook_command.c_str()) != 0) {
    std::fprintf(stderr, "io_faults: hook command failed: %s\n", settings().hook_command.c_str());
  }
  errno = saved_errno;
}

constexpr int kExclusive = O_CREAT | O_EXCL;

// Logs the mode of an exclusive creation through the real calls, so that no fault touches the log.
void note_creation(int flags, mode_t mode) {
  if (settings().mode_log.empty() || (flags & kExclusive) != kExclusive) return;
  const int saved_errno = errno;
  using Open = int (*)(const char*, int, ...);
  using Write = ssize_t (*)(int, const void*, size_t);
  using Close = int (*)(int);
  static const Open real_open = next_symbol<Open>("open");
  static const Write real_write = next_symbol<Write>("write");
  static const Close real_close = next_symbol<Close>("close");
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%o\n", static_cast<unsigned>(mode));
  const int fd = real_open(settings().mode_log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0 || real_write(fd, line, static_cast<size_t>(length)) != length) {
    std::fprintf(stderr, "io_faults: cannot log to %s\n", settings().mode_log.c_str());
  }
  if (fd >= 0) real_close(fd);
  errno = saved_errno;
}

// Makes an opening of `path` through `open`, with what is staged around it.
template <typename Open>
int open_with_hook(const std::string& path, int flags, mode_t mode, Open open) {
  note_creation(flags, mode);
  const bool hooked = is_hook_opening(path);
  if (hooked && !settings().hook_at_read) run_hook();
  const int fd = open();
  if (hooked && settings().hook_at_read) hook_fd = fd;
  return fd;
}

void before_read(int fd) {
  if (fd < 0 || fd != hook_fd) return;
  hook_fd = -1;
  run_hook();
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// ---- attribute faults ----

// Whether `call` on `fd` must fail: it is the staged call, made on the program's temporary file.
bool attr_fails(const char* call, int fd) {
  static constexpr char kTemporary[] = ".varnak2merel-";
  if (settings().attr_call != call) return false;
  const std::string path = path_of(fd);
  return path.compare(path.rfind('/') + 1, sizeof kTemporary - 1, kTemporary) == 0;
}

int attr_refused() {
  errno = settings().attr_errno;
  return -1;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* buffer, size_t count) {
  using Real = ssize_t (*)(int, void*, size_t);
  static const Real real = next_symbol<Real>("read");
  before_read(fd);
  if (!is_read_target(fd)) return real(fd, buffer, count);
  if (!allow(lseek(fd, 0, SEEK_CUR), count)) {
    errno = EIO;
    return -1;
  }
  return note_end(real(fd, buffer, count));
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  using Real = ssize_t (*)(int, void*, size_t, off_t);
  static const Real real = next_symbol<Real>("pread");
  before_read(fd);
  if (!is_read_target(fd)) return real(fd, buffer, count, offset);
  if (!allow(offset, count)) {
    errno = EIO;
    return -1;
  }
  return note_end(real(fd, buffer, count, offset));
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return pread(fd, buffer, count, static_cast<off_t>(offset));
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  using Real = int (*)(const char*, int, ...);
  static const Real real = next_symbol<Real>("open");
  return open_with_hook(path_at(AT_FDCWD, path), flags, mode, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  using Real = int (*)(const char*, int, ...);
  static const Real real = next_symbol<Real>("open64");
  return open_with_hook(path_at(AT_FDCWD, path), flags, mode, [&] { return real(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  using Real = int (*)(int, const char*, int, ...);
  static const Real real = next_symbol<Real>("openat");
  return open_with_hook(path_at(directory, path), flags, mode, [&] {
    if (!settings().create_dir.empty() && (flags & kExclusive) == kExclusive && path[0] != '/' &&
        (path_of(directory) + "/").rfind(settings().create_dir, 0) == 0) {
      errno = settings().create_errno;
      return -1;
    }
    return real(directory, path, flags, mode);
  });
}

ssize_t write(int fd, const void* buffer, size_t count) {
  using Real = ssize_t (*)(int, const void*, size_t);
  static const Real real = next_symbol<Real>("write");
  static bool signalled = false;
  const ssize_t written = real(fd, buffer, count);
  if (!signalled && !settings().write_dir.empty() && path_of(fd).rfind(settings().write_dir, 0) == 0) {
    const int saved_errno = errno;
    signalled = true;
    raise(settings().write_signal);
    errno = saved_errno;
  }
  return written;
}

int close(int fd) {
  using Real = int (*)(int);
  static const Real real = next_symbol<Real>("close");
  const bool fails = !settings().close_dir.empty() && path_of(fd).rfind(settings().close_dir, 0) == 0;
  const int closed = real(fd);
  if (!fails || closed != 0) return closed;
  errno = EIO;
  return -1;
}

int fchmod(int fd, mode_t mode) noexcept {
  using Real = int (*)(int, mode_t);
  static const Real real = next_symbol<Real>("fchmod");
  if (attr_fails("fchmod", fd)) return attr_refused();
  return real(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
  using Real = int (*)(int, const char*, const void*, size_t, int);
  static const Real real = next_symbol<Real>("fsetxattr");
  if (attr_fails("fsetxattr", fd)) return attr_refused();
  return real(fd, name, value, size, flags);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
  va_list args;
  va_start(args, request);
  void* const argument = va_arg(args, void*);
  va_end(args);
  using Real = int (*)(int, unsigned long, ...);
  static const Real real = next_symbol<Real>("ioctl");
  if (request == FS_IOC_SETFLAGS && attr_fails("setflags", fd)) return attr_refused();
  return real(fd, request, argument);
}

}  // extern "C"
