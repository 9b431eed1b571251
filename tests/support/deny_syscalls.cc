// Runs a program under a seccomp filter that makes chosen system calls fail
// with chosen errnos, as container runtimes do on hosts the programs must
// work on. The filter is inherited by every descendant.
//   deny_syscalls NAME=ERRNO... -- PROGRAM ARG0 [ARG]...
// NAME is one of the calls below, ERRNO is EPERM, ENOSYS, EACCES or a number.
// clone_pidfd is clone asked for a pidfd (CLONE_PIDFD in its flags) alone.
// Any call made for another architecture (another ABI) kills the process.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned kArch = AUDIT_ARCH_RISCV64;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned kArch = AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
constexpr unsigned kArch = AUDIT_ARCH_PPC64;
#elif defined(__s390x__)
constexpr unsigned kArch = AUDIT_ARCH_S390X;
#else
#error "no seccomp architecture known for this target"
#endif

struct Call {
  const char* name;
  long number;
  unsigned flag = 0;  // when not 0: only a call with this bit in its flags
};

// Numbers for the architecture this is built for.
constexpr Call kCalls[] = {
    {"clone3", SYS_clone3},
    {"clone", SYS_clone},
    {"clone_pidfd", SYS_clone, 0x1000 /* CLONE_PIDFD */},
    {"faccessat", SYS_faccessat},
    {"faccessat2", SYS_faccessat2},
    {"pidfd_open", SYS_pidfd_open},
    {"close_range", SYS_close_range},
    {"tee", SYS_tee},
    {"splice", SYS_splice},
    {"recvfrom", SYS_recvfrom},
};

struct Errno {
  const char* name;
  int value;
};
constexpr Errno kErrnos[] = {{"EPERM", EPERM}, {"ENOSYS", ENOSYS}, {"EACCES", EACCES}, {"EINVAL", EINVAL}};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "deny_syscalls: %s\nusage: deny_syscalls NAME=ERRNO... -- PROGRAM ARG0 [ARG]...\n", why);
  std::exit(2);
}

struct Rule {
  long number;
  int error;
  unsigned flag;
};

// Where clone's flags are: its second argument on s390x, its first elsewhere;
// the low word of the 64-bit argument.
#if defined(__s390x__)
constexpr unsigned kFlagsArgument = 1;
#else
constexpr unsigned kFlagsArgument = 0;
#endif
constexpr unsigned kLowWord = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0;
constexpr unsigned kFlagsOffset = offsetof(seccomp_data, args) + 8 * kFlagsArgument + kLowWord;

Rule parseRule(const std::string& text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) usage(("no '=' in " + text).c_str());
  const std::string name = text.substr(0, equals);
  const std::string error = text.substr(equals + 1);
  Rule rule{-1, -1, 0};
  for (const Call& c : kCalls) {
    if (name == c.name) {
      rule.number = c.number;
      rule.flag = c.flag;
    }
  }
  if (rule.number < 0) usage(("unknown system call " + name).c_str());
  for (const Errno& e : kErrnos) {
    if (error == e.name) rule.error = e.value;
  }
  if (rule.error < 0) {
    char* end = nullptr;
    const long value = std::strtol(error.c_str(), &end, 10);
    if (error.empty() || *end != '\0' || value <= 0 || value > SECCOMP_RET_DATA) {
      usage(("unknown errno " + error).c_str());
    }
    rule.error = static_cast<int>(value);
  }
  return rule;
}

sock_filter statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter jump(unsigned short code, unsigned k, unsigned char yes, unsigned char no) {
  return BPF_JUMP(code, k, yes, no);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Rule> rules;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) rules.push_back(parseRule(argv[i]));
  if (i + 2 >= argc) usage("no program and argument 0 behind \"--\"");
  const char* program = argv[i + 1];
  char** programArgv = argv + i + 2;

  std::vector<sock_filter> filter = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const Rule& rule : rules) {
    const unsigned denied = SECCOMP_RET_ERRNO | static_cast<unsigned>(rule.error);
    if (rule.flag == 0) {
      filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(rule.number), 0, 1));
      filter.push_back(statement(BPF_RET | BPF_K, denied));
      continue;
    }
    // The call's flags are looked at, and the number loaded again for the
    // rules behind.
    filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(rule.number), 0, 4));
    filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, kFlagsOffset));
    filter.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, rule.flag, 0, 1));
    filter.push_back(statement(BPF_RET | BPF_K, denied));
    filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  }
  filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  const sock_fprog prog{static_cast<unsigned short>(filter.size()), filter.data()};

  // Without privileges a filter needs no_new_privs; it also keeps set-id
  // programs from escaping it.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::perror("deny_syscalls: prctl(PR_SET_NO_NEW_PRIVS)");
    return 126;
  }
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
    std::perror("deny_syscalls: prctl(PR_SET_SECCOMP)");
    return 126;
  }
  extern char** environ;
  ::execve(program, programArgv, environ);
  std::fprintf(stderr, "deny_syscalls: execve %s: %s\n", program, std::strerror(errno));
  return 127;
}
