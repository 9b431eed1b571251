// What the C library's launch costs, beside the vfork limit: start PROGRAM
// with posix_spawn and wait for it, COUNT times, with nothing else in between.
// Usage: bench_spawn_loop COUNT PROGRAM
//
// Every signal is set to its default in the child (POSIX_SPAWN_SETSIGDEF
// over the full set): glibc's child walks all signals either way, and with
// the flag it makes one sigaction call per signal instead of a query and a
// reset, so this is posix_spawn at its cheapest.
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: bench_spawn_loop COUNT PROGRAM\n", stderr);
    return 2;
  }
  const long count = strtol(argv[1], NULL, 10);
  char* args[] = {argv[2], NULL};
  posix_spawnattr_t attributes;
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  for (long i = 0; i < count; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[2], NULL, &attributes, args, environ) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || status != 0) return 1;
  }
  return 0;
}
