// Starts one of the target's programs through qemu-user in a cross build,
// for tests that execute programs by path: execs the emulator with this
// launcher's own argument 0, arguments and environment. The generated
// header, included on the command line, names the emulator and the program.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  size_t emulatorWords = 0;
  while (kEmulator[emulatorWords] != 0) ++emulatorWords;
  // EMULATOR... -0 ARGV0 PROGRAM ARGS... and the terminating null.
  char** args = calloc(emulatorWords + 3 + (size_t)argc + 1, sizeof *args);
  if (args == NULL) return 127;
  size_t n = 0;
  for (size_t i = 0; i < emulatorWords; ++i) args[n++] = (char*)kEmulator[i];
  args[n++] = "-0";
  args[n++] = argc > 0 ? argv[0] : "";
  args[n++] = (char*)kProgram;
  for (int i = 1; i < argc; ++i) args[n++] = argv[i];
  args[n] = NULL;
  execv(args[0], args);
  perror(args[0]);
  return 127;
}
