// A compiled stand-in for ssh that runs vorn as its child with ssh's own
// arguments and ends with its status: a wrapper that the process tree cannot
// tell from an ssh, since the process runs the very file found as ssh. Each
// run appends its pid to the file that FORKING_SSH_RUNS names.
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

int main(int, char** argv) {
  if (const char* runs = std::getenv("FORKING_SSH_RUNS")) {
    if (std::FILE* file = std::fopen(runs, "a")) {
      std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
      std::fclose(file);
    }
  }
  const pid_t child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    argv[0] = const_cast<char*>("vorn");
    ::execv(VORN_PATH, argv);
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) < 0) return 1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
