#pragma once

namespace vorn {

// Folds the statuses of the frames one input held into the daemon's exit
// status: 1 when no frame ran, 0 when every frame yielded 0, else the status
// of the first frame that did not, so that a failure is never reported as
// success. -1 (a signal) becomes 255.
class FrameStatuses {
 public:
  void add(int status) {
    if (framesProcessed_++ == 0 || firstFailure_ == 0) firstFailure_ = status;
  }
  int framesProcessed() const { return framesProcessed_; }
  int exitStatus() const {
    if (framesProcessed_ == 0) return 1;
    return firstFailure_ & 0xff;
  }

 private:
  int framesProcessed_ = 0;
  int firstFailure_ = 0;
};

}  // namespace vorn
