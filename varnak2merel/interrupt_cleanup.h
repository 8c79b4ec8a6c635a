#pragma once
// A temporary output must not outlive a run that SIGINT, SIGTERM or SIGHUP ends: while one is
// armed, those signals remove it and then end the process as they would have, so that the exit
// status stays what a shell expects of them.

#include <csignal>

// Blocks the three signals for its lifetime, so that creating, renaming or removing the temporary
// file and arming or disarming its clean-up happen as one step.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Has the three signals remove `path` (a copy is kept) before they end the process. A signal that
// the run was started to ignore stays ignored. False, with nothing armed, when the path is too
// long to keep.
bool remove_on_interrupt(const char* path);

// Stops removing it: the file was renamed or removed.
void disarm_interrupt_cleanup();
