#include "cmd/vornd/terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace vorn {

int controllingTerminalInput() {
  // tcgetpgrp fails (ENOTTY) for anything but the caller's own controlling
  // terminal, which is the only one whose foreground it may change.
  return ::tcgetpgrp(STDIN_FILENO) >= 0 ? STDIN_FILENO : -1;
}

void takeTerminalBack(int terminal) {
  if (terminal < 0) return;
  sigset_t ttou;
  sigset_t saved;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &saved);
  // A terminal hung up meanwhile refuses it, and nobody is left to care.
  static_cast<void>(::tcsetpgrp(terminal, ::getpgrp()));
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace vorn
