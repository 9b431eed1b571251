/* A library that leaves a file when it is loaded: ssh given it as a PKCS#11
 * or security-key provider would load it, and the file VORN_SENTINEL names
 * is the proof. Loading it must never happen through vorn. ssh's helper
 * loads only a library that has the PKCS#11 entry point, which fails here. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveSentinel(void) {
  const char* path = getenv("VORN_SENTINEL");
  if (path == NULL) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

int C_GetFunctionList(void** list) {
  (void)list;
  return 5; /* CKR_GENERAL_ERROR */
}
