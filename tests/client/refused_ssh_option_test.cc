// The options that would make ssh run a local program, or no command, checked
// against the real ssh: for each spelling, what `ssh -G` makes of it. Every
// spelling that sets a local command, the background or no session in ssh is
// refused, and nothing that ssh takes without one is, but for quoted values.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/refused_ssh_option.h"
#include "tests/support/process_runner.h"

namespace vorn::testing {
namespace {

constexpr const char* kSsh = "/usr/bin/ssh";

struct SshView {
  bool accepted = false;       // ssh took the option
  bool runsSomething = false;  // ... and would run a local program, or no command, with it
};

// Runs `ssh -F /dev/null -G [-o OPTION] probe`: no config file, no connection.
std::optional<std::string> sshConfig(const std::optional<std::string>& option) {
  std::vector<std::string> argv = {"ssh", "-F", "/dev/null", "-G"};
  if (option) {
    argv.emplace_back("-o");
    argv.push_back(*option);
  }
  argv.emplace_back("probe.invalid");
  ProcessOptions o;
  o.program = kSsh;
  o.argv = argv;
  const ProcessResult r = runProcess(o);
  if (r.exitCode() != 0) return std::nullopt;
  return r.out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

SshView view(const std::string& option, const std::vector<std::string>& defaults) {
  const std::optional<std::string> config = sshConfig(option);
  if (!config) return {};
  SshView v;
  v.accepted = true;
  for (const std::string& line : lines(*config)) {
    const bool local = line.starts_with("proxycommand ") || line.starts_with("localcommand ") ||
                       line.starts_with("knownhostscommand ") || line == "permitlocalcommand yes" ||
                       line.starts_with("xauthlocation ") || line.starts_with("forkafterauthentication ") ||
                       line.starts_with("sessiontype ");
    if (local && std::find(defaults.begin(), defaults.end(), line) == defaults.end()) v.runsSomething = true;
  }
  return v;
}

TEST(RefusedSshOption, RefusesWhatSshWouldRunAndNothingElse) {
  ASSERT_EQ(::access(kSsh, X_OK), 0) << kSsh << " is missing (package openssh-client)";
  const std::optional<std::string> plain = sshConfig(std::nullopt);
  ASSERT_TRUE(plain) << "ssh -G fails without options";
  const std::vector<std::string> defaults = lines(*plain);

  const std::vector<std::string> spellings = {
      // Each keyword, in the forms and cases ssh takes.
      "ProxyCommand=touch F",
      "proxycommand touch F",
      "PROXYCOMMAND = touch F",
      " \tProxyCommand\ttouch F",
      "=ProxyCommand touch F",
      "ProxyCommand==touch F",
      "\"ProxyCommand\"=touch F",
      "Proxy\"Command\" touch F",
      "Proxy\"Command\"touch F",
      "\"ProxyCommand\"touch F",
      "Proxy\"Command\"x none",
      "ProxyCommand \"none\"",
      "ProxyCommand none#",
      "LocalCommand=touch F",
      "localcommand touch F",
      "KnownHostsCommand=touch F",
      "knownhostscommand=touch %H",
      "XAuthLocation=/tmp/xauth",
      "xauthlocation /tmp/xauth",
      "PermitLocalCommand=yes",
      "PermitLocalCommand yes",
      "permitlocalcommand=TRUE",
      "PermitLocalCommand \"yes\"",
      // The same keywords with values that run nothing.
      "ProxyCommand=none",
      "ProxyCommand NONE",
      "KnownHostsCommand none",
      "LocalCommand=None",
      "PermitLocalCommand=no",
      "PermitLocalCommand FALSE",
      " PermitLocalCommand = no ",
      // Spellings that ssh rejects itself.
      "Proxy\"Com\"mand=touch F",
      "'ProxyCommand'=touch F",
      "ProxyCommand\"x\" y",
      "ProxyCommandx=touch F",
      // Other options, some naming a keyword as their value.
      "Port=22",
      "User=ProxyCommand",
      "SendEnv LocalCommand",
      "HostKeyAlias=knownhostscommand",
      "ProxyJump=j",
      "LocalForward 1234 localhost:22",
      "IdentityFile=ProxyCommand",
      "ControlPath none",
      "Compression yes",
  };
  for (const std::string& spelling : spellings) {
    const SshView ssh = view(spelling, defaults);
    const bool refused = refusedSshOption(spelling).has_value();
    if (ssh.runsSomething) {
      EXPECT_TRUE(refused) << "ssh would run a local program for [" << spelling << "]";
    } else if (ssh.accepted) {
      EXPECT_FALSE(refused) << "ssh runs nothing for [" << spelling << "]";
    }
  }
  // A quoted value is read differently by the keywords (ProxyCommand takes
  // "none" for a command, PermitLocalCommand for its flag): quotes never
  // make a value harmless, even where ssh would take it so.
  EXPECT_TRUE(view("PermitLocalCommand \"no\"", defaults).accepted);
  EXPECT_TRUE(refusedSshOption("PermitLocalCommand \"no\""));
  // The table holds spellings of each kind.
  EXPECT_TRUE(view("ProxyCommand=touch F", defaults).runsSomething);
  EXPECT_TRUE(view("ProxyCommand=none", defaults).accepted);
  EXPECT_FALSE(view("ProxyCommandx=touch F", defaults).accepted);
}

TEST(RefusedSshOption, NamesTheKeywordAsSshDocumentsIt) {
  const auto keyword = [](std::string_view option) -> std::string {
    const std::optional<RefusedOption> refused = refusedSshOption(option);
    return refused ? std::string(refused->keyword) : "(taken)";
  };
  EXPECT_EQ(keyword("proxycommand=x"), "ProxyCommand");
  EXPECT_EQ(keyword("LOCALCOMMAND x"), "LocalCommand");
  EXPECT_EQ(keyword("KnownHostsCommand=x"), "KnownHostsCommand");
  EXPECT_EQ(keyword("xauthlocation=/x"), "XAuthLocation");
  EXPECT_EQ(keyword("PermitLocalCommand=yes"), "PermitLocalCommand");
  EXPECT_EQ(keyword("PermitLocalCommand"), "PermitLocalCommand");
  EXPECT_EQ(keyword("forkafterauthentication=yes"), "ForkAfterAuthentication");
  EXPECT_EQ(keyword("sessiontype=none"), "SessionType");
  EXPECT_EQ(keyword("Port=1"), "(taken)");
  EXPECT_EQ(keyword(""), "(taken)");
}

}  // namespace
}  // namespace vorn::testing
