#pragma once
// An output that is not finished must not pass for a finished one when a signal ends the run:
// while a clean-up is armed, every signal that would end the process (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGUSR1, timers, real-time signals, ...) first removes the temporary file or
// empties the file written in place, and then ends the process as it would have, so that the exit
// status stays what a shell expects of it. A signal that the run was started to ignore stays
// ignored. Faults of the program itself (SIGSEGV, SIGABRT, ...) are left alone: a crash is a crash.

#include <csignal>

// Blocks those signals for its lifetime, so that creating, renaming or removing the file and
// arming or disarming its clean-up happen as one step.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Blocks those signals until the process exits: once the output is in place the run has succeeded,
// and a signal must not turn that into a failure.
void hold_signals_until_exit();

// Arms the removal of `name` (at most NAME_MAX bytes; a copy is kept) in the directory open as
// `directory`.
void remove_on_signal(int directory, const char* name);

// Arms the emptying of the file open as `fd`.
void empty_on_signal(int fd);

// Nothing to clean up any more: the file was put in place, finished or removed.
void disarm_signal_cleanup();
