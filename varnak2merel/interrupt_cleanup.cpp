#include "interrupt_cleanup.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs, set only while the three signals are blocked. A signal handler can
// reach nothing else, hence the one piece of process-wide state of the program.
char armed_path[PATH_MAX];
volatile sig_atomic_t armed = 0;
bool handlers_installed = false;

void remove_and_resignal(int signal_number) {
  if (armed) static_cast<void>(::unlink(armed_path));  // unlink is async-signal-safe
  // The default action, taken as soon as the handler returns and the signal is unblocked.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kInterrupts) sigaddset(&set, signal_number);
  return set;
}

void install_handlers() {
  for (const int signal_number : kInterrupts) {
    struct sigaction previous;
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = remove_and_resignal;
    action.sa_mask = interrupt_set();  // one clean-up at a time
    ::sigaction(signal_number, &action, nullptr);
  }
  handlers_installed = true;
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
  const sigset_t set = interrupt_set();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptsHeld::~InterruptsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

bool remove_on_interrupt(const char* path) {
  const size_t length = std::strlen(path);
  if (length >= sizeof armed_path) return false;
  if (!handlers_installed) install_handlers();
  std::memcpy(armed_path, path, length + 1);
  armed = 1;
  return true;
}

void disarm_interrupt_cleanup() { armed = 0; }
