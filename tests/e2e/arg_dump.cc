// arg_dump: writes each of its arguments back, each followed by a zero byte,
// so an end-to-end test can see every byte that reached a remote program.
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    out.append(argv[i]);
    out.push_back('\0');
  }
  const char* data = out.data();
  std::size_t left = out.size();
  while (left > 0) {
    const ssize_t n = write(STDOUT_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}
