// Writes the benchmark inputs to standard output.
//   bench_make_input frames COUNT PROGRAM
//     COUNT exec frames that each run PROGRAM.
//   bench_make_input tail BYTES
//     exactly BYTES of netstrings that never form a frame: the mode "exec",
//     then fields of 1 MiB, and no terminator; the last bytes are a netstring
//     whose length runs past the end, so the reader stops there and nothing runs.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kField = 1 << 20 };

static int writeFrames(long count, const char* program) {
  char frame[4096];
  const int n = snprintf(frame, sizeof frame, "4:exec,%zu:%s,0:,", strlen(program), program);
  if (n < 0 || (size_t)n >= sizeof frame) return 1;
  for (long i = 0; i < count; ++i) {
    if (fwrite(frame, 1, (size_t)n, stdout) != (size_t)n) return 1;
  }
  return 0;
}

static int writeTail(long long bytes) {
  static char field[kField];
  memset(field, 'x', sizeof field);
  char head[32];
  const int headSize = snprintf(head, sizeof head, "%d:", kField);
  const long long fieldSize = headSize + kField + 1;
  if (headSize < 0 || fputs("4:exec,", stdout) < 0) return 1;
  long long left = bytes - 7;
  // Keep room for the malformed netstring at the end: its head and a byte.
  while (left >= fieldSize + 16) {
    if (fputs(head, stdout) < 0 || fwrite(field, 1, kField, stdout) != kField || putchar(',') < 0) return 1;
    left -= fieldSize;
  }
  const int overSize = printf("%lld:", left + 1);
  if (overSize < 0) return 1;
  for (left -= overSize; left > 0; --left) {
    if (putchar('x') < 0) return 1;
  }
  return fflush(stdout) != 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "frames") == 0) return writeFrames(strtol(argv[2], NULL, 10), argv[3]);
  if (argc == 3 && strcmp(argv[1], "tail") == 0) return writeTail(strtoll(argv[2], NULL, 10));
  fputs("usage: bench_make_input frames COUNT PROGRAM | tail BYTES\n", stderr);
  return 2;
}
