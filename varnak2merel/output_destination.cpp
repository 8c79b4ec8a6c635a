#include "output_destination.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

#include "failure.h"
#include "signal_cleanup.h"

OutputDestination::OutputDestination(OutputTarget target, const char* path)
    : path_(path), target_(std::move(target)) {
  if (target_.way == OutputWay::direct) {
    fd_ = std::move(target_.file);
    if (target_.empty_first && ::ftruncate(fd_.get(), 0) != 0) fail_write(path_);
    return;
  }
  if (target_.way == OutputWay::replace) {
    int error = 0;
    fd_ = temporary_.create(target_.directory.get(), target_.copied ? &*target_.copied : nullptr, error);
    if (fd_.get() >= 0) {
      target_.file.close();
      return;
    }
    // Out of descriptors, space or memory, the existing file would fare no better, and it must
    // then be kept as it is.
    if (target_.file.get() < 0 || !is_refusal(error)) fail_write(path_);
    target_.way = OutputWay::in_place;
  }
  fd_ = std::move(target_.file);
  empty_on_signal(fd_.get());
  if (::ftruncate(fd_.get(), 0) != 0) {
    disarm_signal_cleanup();
    fail_write(path_);
  }
}

OutputDestination::~OutputDestination() {
  if (target_.way != OutputWay::in_place || finished_ || fd_.get() < 0) return;
  static_cast<void>(::ftruncate(fd_.get(), 0));
  disarm_signal_cleanup();
}

void OutputDestination::finish() {
  if (target_.way == OutputWay::in_place) {
    // A failed write may show only at the close, after which the file must still be emptied.
    UniqueFd spare(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (spare.get() < 0) fail_write(path_);
    hold_signals_until_exit();
    if (!fd_.close()) {
      fd_ = std::move(spare);
      fail_write(path_);
    }
    disarm_signal_cleanup();
    finished_ = true;
    return;
  }
  if (!fd_.close()) fail_write(path_);
  if (target_.way == OutputWay::replace && !temporary_.rename_to_for_good(target_.name)) fail_write(path_);
  finished_ = true;
}
