// Built with the tree's flags, so that hardening-check can see what the
// programs' own code gives it no chance to show: a copy into a buffer of
// known size (fortified) and a frame larger than a page (probed).
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  char name[16];
  std::strcpy(name, argc > 1 ? argv[1] : "probe");
  char page[65536];
  ssize_t got = read(argc > 2 ? 0 : -1, page, sizeof page);
  std::printf("%s %zd\n", name, got);
  return page[0] == name[0];
}
