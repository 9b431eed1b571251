// The limit for vornd's read of its input: read standard input to its end
// into one buffer, sized from fstat for a regular file and grown by realloc
// (doubling from 1 MiB, as vornd does) otherwise. The bytes are not looked at.
// Usage: bench_read_limit < INPUT
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(void) {
  size_t capacity = (size_t)1 << 20;
  struct stat st;
  if (fstat(0, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) capacity = (size_t)st.st_size + 1;
  char* buf = malloc(capacity);
  if (buf == NULL) return 1;
  size_t size = 0;
  for (;;) {
    if (size == capacity) {
      char* grown = realloc(buf, capacity * 2);
      if (grown == NULL) return 1;
      buf = grown;
      capacity *= 2;
    }
    const ssize_t n = read(0, buf + size, capacity - size);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    size += (size_t)n;
  }
  free(buf);
  return 0;
}
