// The limit for vornd's per-frame cost, and how a shell such as dash starts a
// simple command: vfork, reset the signal mask, execve. COUNT times PROGRAM,
// waiting for each, with nothing else in between.
// Usage: bench_vfork_loop COUNT PROGRAM
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: bench_vfork_loop COUNT PROGRAM\n", stderr);
    return 2;
  }
  const long count = strtol(argv[1], NULL, 10);
  char* args[] = {argv[2], NULL};
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  for (long i = 0; i < count; ++i) {
    // No signal may reach a handler while the child borrows this memory.
    sigprocmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = vfork();
    if (pid == 0) {
      sigprocmask(SIG_SETMASK, &saved, NULL);
      execve(argv[2], args, environ);
      _exit(127);
    }
    sigprocmask(SIG_SETMASK, &saved, NULL);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || status != 0) return 1;
  }
  return 0;
}
