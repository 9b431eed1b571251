#pragma once

namespace vorn {

// Folds the statuses of the frames one input held into the daemon's exit
// status: 1 when no frame ran, 0 when every frame yielded 0, else the status
// of the first frame that did not, so that a failure is never reported as
// success. -1 (a signal) becomes 255.
class FrameStatuses {
 public:
  void add(int status) {
    anyFrame_ = true;
    if (firstFailure_ == 0) firstFailure_ = status;
  }
  int exitStatus() const { return anyFrame_ ? firstFailure_ & 0xff : 1; }

 private:
  bool anyFrame_ = false;
  int firstFailure_ = 0;
};

}  // namespace vorn
