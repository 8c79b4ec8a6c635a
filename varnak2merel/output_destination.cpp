/*
 * Readies the target's file according to its way, then leaves either a finished output or, for
 * writing in place, an emptied file. Finish closes the file and renames a replacement into place;
 * the destructor empties an in-place file whose finish never completed.
 */
#include "output_destination.h"

#include <unistd.h>
#include <utility>

#include "failure.h"
#include "signal_cleanup.h"

OutputDestination::OutputDestination(OutputTarget target, const char* path)
    : path_(path), target_(std::move(target)) {
  if (target_.way == OutputWay::direct) {
    if (target_.empty_first && ::ftruncate(fd(), 0) != 0) fail_write(path_);
    return;
  }
  if (target_.way == OutputWay::in_place) {
    empty_on_signal(fd());
    if (::ftruncate(fd(), 0) != 0) {
      disarm_signal_cleanup();
      fail_write(path_);
    }
  }
}

OutputDestination::~OutputDestination() {
  if (target_.way != OutputWay::in_place || finished_ || fd() < 0) return;
  static_cast<void>(::ftruncate(fd(), 0));
  disarm_signal_cleanup();
}

void OutputDestination::finish() {
  if (target_.way == OutputWay::in_place) {
    hold_signals_until_exit();
    // A failed write may show only at the close, after which the file must still be emptied.
    if (!target_.file.close()) {
      // Moving the spare into the file keeps fd() valid, so the destructor, with finished_ still
      // false, truncates through it.
      target_.file = std::move(target_.spare);
      fail_write(path_);
    }
    disarm_signal_cleanup();
    finished_ = true;
    return;
  }
  if (!target_.file.close()) fail_write(path_);
  // Only a replacement is renamed; a direct write ends at the checked close.
  if (target_.way == OutputWay::replace && !target_.temporary.rename_to_for_good(target_.name)) fail_write(path_);
  finished_ = true;
}
