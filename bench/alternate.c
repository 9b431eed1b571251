// Runs several commands in turn (A B C A B C ...) and reports, for each, the
// median wall time of the whole process (or pipeline) from its start to its
// reaping, with its peak resident memory and page faults. Alternating keeps
// slow drifts of the machine (page cache, frequency, other load) out of the
// ratios between the commands.
//
// Usage: bench_alternate ROUNDS JOB [:: JOB]...
//   JOB   LABEL STATUS STDIN PROGRAM [ARG]...
//   STATUS the exit status the command must end with in every round: a
//          command that ends otherwise (or by a signal) gave a wrong answer,
//          and the run stops with status 1 before printing any figure.
//          "STATUS=FILE": besides, its standard output must be FILE's bytes
//          and its standard error empty, in every round (both go to memory
//          files, read back after each round, outside the time)
//   STDIN  "-"      /dev/null
//          "<FILE"  FILE itself
//          "|FILE"  a pipe that /bin/cat fills from FILE (the time covers both)
// Standard output of every other command goes to /dev/null. One round of warm-up is
// run first and not counted. Prints one line per JOB:
//   LABEL MEDIAN_SECONDS MIN_SECONDS MAXRSS_KIB MINOR_FAULTS
// (the last two are medians, from the command's own rusage), then one line
// per JOB with its times in the order of the rounds, for paired comparisons:
//   LABEL:rounds SECONDS...
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct Job {
  const char* label;
  int status;
  char* expected;  // the output it must write, or NULL
  size_t expectedBytes;
  int out, err;  // memory files for its output and errors, when `expected`
  const char* input;
  char** argv;
  double* seconds;
  double* maxrss;
  double* faults;
};

static void die(const char* what) {
  perror(what);
  exit(1);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

static pid_t spawnWith(char** argv, int in, int out, int errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (errors != 2) posix_spawn_file_actions_adddup2(&actions, errors, 2);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    fprintf(stderr, "bench_alternate: cannot start %s: %s\n", argv[0], strerror(err));
    exit(1);
  }
  return pid;
}

static void reap(pid_t pid, const char* label, int expected, struct rusage* usage) {
  int status = 0;
  if (wait4(pid, &status, 0, usage) != pid) die("wait4");
  if (!WIFEXITED(status)) {
    fprintf(stderr, "bench_alternate: %s ended by signal %d\n", label, WTERMSIG(status));
    exit(1);
  }
  if (WEXITSTATUS(status) != expected) {
    fprintf(stderr, "bench_alternate: %s ended with status %d, not %d\n", label, WEXITSTATUS(status), expected);
    exit(1);
  }
}

// The whole content of a file, NUL-terminated, and its size.
static char* slurp(int fd, size_t* size) {
  size_t capacity = 4096, used = 0;
  char* bytes = malloc(capacity + 1);
  if (!bytes) die("malloc");
  ssize_t n;
  while ((n = pread(fd, bytes + used, capacity - used, (off_t)used)) > 0) {
    used += (size_t)n;
    if (used == capacity && !(bytes = realloc(bytes, (capacity *= 2) + 1))) die("realloc");
  }
  if (n < 0) die("read");
  bytes[used] = '\0';
  *size = used;
  return bytes;
}

// Empty, and written from its start again: the command's descriptor shares
// the offset.
static void emptyFile(int fd) {
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) die("ftruncate");
}

// A command that wrote other output than expected, or any error, gave a
// wrong answer.
static void checkOutput(const struct Job* job) {
  size_t outBytes = 0, errBytes = 0;
  char* out = slurp(job->out, &outBytes);
  char* err = slurp(job->err, &errBytes);
  if (outBytes != job->expectedBytes || memcmp(out, job->expected, outBytes) != 0) {
    fprintf(stderr, "bench_alternate: %s wrote %zu bytes of output, not the %zu expected: %.200s\n", job->label, outBytes,
            job->expectedBytes, out);
    exit(1);
  }
  if (errBytes != 0) {
    fprintf(stderr, "bench_alternate: %s wrote on its standard error: %.200s\n", job->label, err);
    exit(1);
  }
  free(out);
  free(err);
}

static void runOnce(struct Job* job, int round, int devNull) {
  struct rusage usage;
  const int out = job->expected ? job->out : devNull;
  const int err = job->expected ? job->err : 2;
  if (job->expected) {
    emptyFile(job->out);
    emptyFile(job->err);
  }
  const double start = now();
  if (job->input[0] == '|') {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe2");
    char* producer[] = {"/bin/cat", (char*)job->input + 1, NULL};
    const pid_t feeder = spawnWith(producer, devNull, fds[1], 2);
    close(fds[1]);
    const pid_t pid = spawnWith(job->argv, fds[0], out, err);
    close(fds[0]);
    reap(pid, job->label, job->status, &usage);
    struct rusage ignored;
    reap(feeder, "cat", 0, &ignored);
  } else {
    int in = devNull;
    if (job->input[0] == '<') {
      in = open(job->input + 1, O_RDONLY | O_CLOEXEC);
      if (in < 0) die(job->input + 1);
    }
    const pid_t pid = spawnWith(job->argv, in, out, err);
    reap(pid, job->label, job->status, &usage);
    if (in != devNull) close(in);
  }
  const double elapsed = now() - start;
  if (job->expected) checkOutput(job);
  if (round < 0) return;
  job->seconds[round] = elapsed;
  job->maxrss[round] = (double)usage.ru_maxrss;
  job->faults[round] = (double)usage.ru_minflt;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int count) {
  qsort(values, (size_t)count, sizeof *values, byValue);
  return count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fputs("usage: bench_alternate ROUNDS LABEL STATUS STDIN PROGRAM [ARG]... [:: LABEL STATUS STDIN PROGRAM [ARG]...]...\n",
          stderr);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  if (rounds < 1) return 2;
  struct Job jobs[16];
  int count = 0;
  for (int i = 2; i < argc && count < 16;) {
    if (argc - i < 4) {
      fputs("bench_alternate: a command needs LABEL STATUS STDIN PROGRAM\n", stderr);
      return 2;
    }
    struct Job* job = &jobs[count++];
    job->label = argv[i];
    char* rest = NULL;
    const long status = strtol(argv[i + 1], &rest, 10);
    job->expected = NULL;
    if (*rest == '=') {
      const int fd = open(rest + 1, O_RDONLY | O_CLOEXEC);
      if (fd < 0) die(rest + 1);
      job->expected = slurp(fd, &job->expectedBytes);
      close(fd);
      job->out = memfd_create("out", MFD_CLOEXEC);
      job->err = memfd_create("err", MFD_CLOEXEC);
      if (job->out < 0 || job->err < 0) die("memfd_create");
      *rest = '\0';
    }
    if (*argv[i + 1] == '\0' || *rest != '\0' || status < 0 || status > 255) {
      fprintf(stderr, "bench_alternate: %s: the status must be 0 to 255, not \"%s\"\n", argv[i], argv[i + 1]);
      return 2;
    }
    job->status = (int)status;
    job->input = argv[i + 2];
    job->argv = &argv[i + 3];
    int end = i + 3;
    while (end < argc && strcmp(argv[end], "::") != 0) ++end;
    if (end < argc) argv[end] = NULL;  // ends this command's argv in place
    i = end + 1;
    job->seconds = calloc((size_t)rounds, sizeof(double));
    job->maxrss = calloc((size_t)rounds, sizeof(double));
    job->faults = calloc((size_t)rounds, sizeof(double));
    if (!job->seconds || !job->maxrss || !job->faults) die("calloc");
  }

  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) die("/dev/null");
  for (int round = -1; round < rounds; ++round) {
    for (int s = 0; s < count; ++s) runOnce(&jobs[s], round, devNull);
  }
  for (int s = 0; s < count; ++s) {
    printf("%s:rounds", jobs[s].label);
    for (int round = 0; round < rounds; ++round) printf(" %.9f", jobs[s].seconds[round]);
    putchar('\n');
  }
  for (int s = 0; s < count; ++s) {
    struct Job* job = &jobs[s];
    const double med = median(job->seconds, rounds);
    printf("%s %.9f %.9f %.0f %.0f\n", job->label, med, job->seconds[0], median(job->maxrss, rounds),
           median(job->faults, rounds));
  }
  return 0;
}
