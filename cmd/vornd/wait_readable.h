#pragma once

namespace vorn {

// Waits until fd, one that a read met EAGAIN on, has bytes or its end. False,
// with errno, when it cannot be waited for.
bool waitReadable(int fd);

}  // namespace vorn
