#include "signal_cleanup.h"

#include <climits>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace {

// The asynchronous signals whose default action ends the process.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGPOLL,
                                  SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ}) {
    sigaddset(&set, signal_number);
  }
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) sigaddset(&set, signal_number);
  return set;
}

enum Cleanup : sig_atomic_t { kNothing, kRemove, kEmpty };

// What the handler needs, set only while the signals are blocked. A signal handler can reach
// nothing else, hence the one piece of process-wide state of the program.
volatile sig_atomic_t armed = kNothing;
int armed_directory = -1;
char armed_name[NAME_MAX + 1];
int armed_fd = -1;
bool handlers_installed = false;

void clean_up_and_resignal(int signal_number) {
  // Both calls are async-signal-safe.
  if (armed == kRemove) static_cast<void>(::unlinkat(armed_directory, armed_name, 0));
  if (armed == kEmpty) static_cast<void>(::ftruncate(armed_fd, 0));
  // The default action, taken as soon as the handler returns and the signal is unblocked.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

void install_handlers() {
  if (handlers_installed) return;
  const sigset_t set = ending_signals();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&set, signal_number) != 1) continue;
    struct sigaction previous;
    if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = clean_up_and_resignal;
    action.sa_mask = set;  // one clean-up at a time
    ::sigaction(signal_number, &action, nullptr);
  }
  handlers_installed = true;
}

}  // namespace

SignalsHeld::SignalsHeld() {
  const sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void hold_signals_until_exit() {
  const sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void remove_on_signal(int directory, const char* name) {
  const SignalsHeld held;
  install_handlers();
  armed_directory = directory;
  std::strncpy(armed_name, name, NAME_MAX);
  armed_name[NAME_MAX] = '\0';
  armed = kRemove;
}

void empty_on_signal(int fd) {
  const SignalsHeld held;
  install_handlers();
  armed_fd = fd;
  armed = kEmpty;
}

void disarm_signal_cleanup() {
  const SignalsHeld held;
  armed = kNothing;
}
