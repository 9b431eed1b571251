// The keyword table against the real ssh (ssh -G: no connection): every
// keyword that ssh knows is classified, every keyword of the table is one ssh
// knows, and for each spelling of an option, whatever ssh makes of it that is
// not plainly passed on is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cmd/vorn/ssh/pinned_ssh_options.h"
#include "cmd/vorn/call/remote_invocation.h"
#include "cmd/vorn/ssh/ssh_keywords.h"
#include "tests/support/process_runner.h"

namespace vorn::testing {
namespace {

constexpr const char* kSsh = "/usr/bin/ssh";

// `ssh -F /dev/null -G [OPTION]... probe.invalid`: no config file, no connection.
// ssh's configuration for the options as vorn starts ssh: -T and the pins first.
ProcessResult sshConfig(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"ssh", "-F", "/dev/null", "-G", "-T"};
  argv.insert(argv.end(), kPinnedSshOptions.begin(), kPinnedSshOptions.end());
  for (const std::string& option : options) {
    argv.emplace_back("-o");
    argv.push_back(option);
  }
  argv.emplace_back("probe.invalid");
  ProcessOptions o;
  o.program = kSsh;
  o.argv = argv;
  o.input = "";
  return runProcess(o);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// ssh's own verdict on a keyword, given the value "x": a keyword that it
// does not know at all is a "Bad configuration option".
bool sshKnows(const std::string& keyword) {
  const ProcessResult r = sshConfig({keyword + "=x"});
  return r.err.find("Bad configuration option") == std::string::npos;
}

class SshKeywords : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::access(kSsh, X_OK), 0) << kSsh << " is missing (package openssh-client)"; }
};

TEST_F(SshKeywords, EveryKeywordThatSshPrintsIsClassified) {
  const ProcessResult plain = sshConfig({});
  ASSERT_EQ(plain.exitCode(), 0) << plain.err;
  std::size_t seen = 0;
  for (const std::string& line : lines(plain.out)) {
    const std::string keyword = line.substr(0, line.find(' '));
    EXPECT_NE(findSshKeyword(keyword), nullptr) << "ssh -G prints [" << keyword << "], which the table lacks";
    ++seen;
  }
  EXPECT_GT(seen, 50u) << plain.out;
}

// ssh -G prints only the keywords that have a value. The keyword table of
// ssh sits in its binary as lowercase strings: each such word that ssh takes
// for a keyword must be in vorn's table too, aliases and ignored ones included.
TEST_F(SshKeywords, EveryKeywordThatSshKnowsIsClassified) {
  std::ifstream binary(kSsh, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(binary)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 100000u);
  std::set<std::string> words;
  std::string word;
  for (const char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (!word.empty() && c >= '0' && c <= '9')) {
      word.push_back(c);
      continue;
    }
    // The linker may keep a string as the tail of a longer one
    // ("keepalive" in "tcpkeepalive"): every tail counts.
    if (c == '\0') {
      for (std::size_t at = 0; at + 3 <= word.size(); ++at) {
        if (word[at] >= 'a' && word[at] <= 'z') words.insert(word.substr(at));
      }
    }
    word.clear();
  }
  std::size_t known = 0;
  for (const std::string& candidate : words) {
    if (findSshKeyword(candidate) != nullptr) {
      ++known;
      continue;
    }
    EXPECT_FALSE(sshKnows(candidate)) << "ssh knows the keyword [" << candidate << "], which the table lacks";
  }
  // The words did hold ssh's keywords.
  EXPECT_GT(known, 100u);
  for (const SshKeyword& keyword : sshKeywords()) {
    EXPECT_TRUE(sshKnows(std::string(keyword.name))) << keyword.name << " is in the table, and ssh does not know it";
  }
}

// The pins written out here, not taken from the list: a pin dropped from
// pinned_ssh_options.h fails this test.
const std::vector<std::string> kExpectedPins = {
    "-oForkAfterAuthentication=no", "-oSessionType=default",    "-oStdinNull=no",
    "-oRemoteCommand=none",         "-oPermitLocalCommand=no", "-oClearAllForwardings=yes",
};

TEST_F(SshKeywords, VornsOwnPinsAreTakenBySshAndPassVornsCheck) {
  EXPECT_EQ(std::vector<std::string>(kPinnedSshOptions.begin(), kPinnedSshOptions.end()), kExpectedPins);
  // ssh is started with them first, behind -T and ahead of every option given.
  const std::vector<std::string> given = {"-p", "22"};
  std::vector<std::string> words = {"ssh", "-T"};
  words.insert(words.end(), kExpectedPins.begin(), kExpectedPins.end());
  words.insert(words.end(), given.begin(), given.end());
  EXPECT_EQ(sshWords("/usr/bin/ssh", given, 0), words);
  std::vector<std::string> pins;
  for (std::string_view pin : kExpectedPins) {
    ASSERT_TRUE(pin.starts_with("-o")) << pin;
    pins.emplace_back(pin.substr(2));
    EXPECT_FALSE(refusedSshOption(pins.back())) << pin;
  }
  const ProcessResult r = sshConfig(pins);
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  const std::vector<std::string> got = lines(r.out);
  for (const std::string want : {"forkafterauthentication no", "sessiontype default", "stdinnull no",
                                  "permitlocalcommand no", "clearallforwardings yes"}) {
    EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << want;
  }
}

// What ssh makes of one option beside its defaults: the keywords of the
// lines that changed. Nothing when ssh rejects the option.
std::optional<std::set<std::string>> changedKeywords(const std::string& option,
                                                     const std::vector<std::string>& defaults) {
  const ProcessResult r = sshConfig({option});
  if (r.exitCode() != 0) return std::nullopt;
  std::set<std::string> changed;
  for (const std::string& line : lines(r.out)) {
    if (std::find(defaults.begin(), defaults.end(), line) == defaults.end()) {
      changed.insert(lowered(line.substr(0, line.find(' '))));
    }
  }
  return changed;
}

TEST_F(SshKeywords, WhatSshWouldDoDecides) {
  const ProcessResult plain = sshConfig({});
  ASSERT_EQ(plain.exitCode(), 0) << plain.err;
  const std::vector<std::string> defaults = lines(plain.out);

  struct Spelling {
    std::string option;
    bool passes;  // what vorn must do with it, where ssh takes it
  };
  const std::vector<Spelling> spellings = {
      // Each refused class, in the forms and cases ssh takes.
      {"ProxyCommand=touch F", false},
      {"proxycommand touch F", false},
      {"PROXYCOMMAND = touch F", false},
      {" \tProxyCommand\ttouch F", false},
      {"=ProxyCommand touch F", false},
      {"ProxyCommand==touch F", false},
      {"\"ProxyCommand\"=touch F", false},
      {"Proxy\"Command\" touch F", false},
      {"Proxy\"Command\"touch F", false},
      {"\"ProxyCommand\"touch F", false},
      {"Proxy\"Command\"x none", false},
      {"ProxyCommand \"none\"", false},
      {"ProxyCommand none#", false},
      {"LocalCommand=touch F", false},
      {"KnownHostsCommand=touch %H", false},
      {"XAuthLocation=/tmp/xauth", false},
      {"PermitLocalCommand yes", false},
      {"permitlocalcommand=TRUE", false},
      {"PermitLocalCommand \"no\"", false},  // quotes never make a value harmless
      // A quoted keyword never counts as harmless either, whatever its value.
      {"Remot\"eCommand\" none", false},
      {"\"ProxyCommand\" none", false},
      {"Permit\"LocalCommand\" no", false},
      {"PKCS11Provider=/tmp/p.so", false},
      {"smartcarddevice /tmp/p.so", false},
      {"SecurityKeyProvider=/tmp/p.so", false},
      {"LocalForward 1234 localhost:22", false},
      {"RemoteForward=1234 localhost:22", false},
      {"dynamicforward 1080", false},
      {"Tunnel yes", false},
      {"TunnelDevice 1:2", false},
      {"PermitRemoteOpen localhost:22", false},
      {"EnableEscapeCommandline yes", false},
      {"SessionType none", false},
      {"StdinNull yes", false},
      {"RemoteCommand touch F", false},
      {"RequestTTY force", false},
      // The same keywords with the values vorn pins, which change nothing.
      {"ProxyCommand=none", true},
      {"ProxyCommand NONE", true},
      {"KnownHostsCommand none", true},
      {"LocalCommand=None", true},
      {"PermitLocalCommand=no", true},
      {"PermitLocalCommand FALSE", true},
      {" PermitLocalCommand = no ", true},
      {"ForkAfterAuthentication=no", true},
      {"SessionType=default", true},
      {"RequestTTY no", true},
      {"StdinNull no", true},
      {"RemoteCommand=none", true},
      // Everyday keywords, some naming a refused keyword as their value.
      {"Port=22", true},
      {"port 2222", true},
      {"User=ProxyCommand", true},
      {"SendEnv LocalCommand", true},
      {"HostKeyAlias=knownhostscommand", true},
      {"ProxyJump=j", true},
      {"IdentityFile=ProxyCommand", true},
      {"ControlPath none", true},
      {"ControlMaster=auto", true},
      {"ControlPersist 60", true},
      {"Compression yes", true},
      {"UserKnownHostsFile=/dev/null", true},
      {"StrictHostKeyChecking accept-new", true},
      {"ServerAliveInterval=5", true},
      {"LogLevel=ERROR", true},
  };
  for (const Spelling& spelling : spellings) {
    const std::optional<std::set<std::string>> changed = changedKeywords(spelling.option, defaults);
    const std::optional<RefusedOption> refused = refusedSshOption(spelling.option);
    if (!changed) {
      ADD_FAILURE() << "ssh rejects [" << spelling.option << "]: the table's case shows nothing";
      continue;
    }
    // Whatever ssh sets that is not plainly passed on must be refused.
    bool refusedClassSet = false;
    for (const std::string& keyword : *changed) {
      const SshKeyword* entry = findSshKeyword(keyword);
      ASSERT_NE(entry, nullptr) << keyword;
      if (entry->kind != KeywordClass::passedOn) refusedClassSet = true;
    }
    if (refusedClassSet) {
      EXPECT_TRUE(refused) << "ssh sets a refused keyword for [" << spelling.option << "]";
    }
    EXPECT_EQ(!refused, spelling.passes) << "[" << spelling.option << "]"
                                         << (refused ? ": " + refused->keyword + " " + std::string(refused->why) : "");
  }
  // Spellings that ssh rejects itself: vorn refuses them all the same.
  for (const std::string option : {"Proxy\"Com\"mand=touch F", "'ProxyCommand'=touch F", "ProxyCommand\"x\" y",
                                   "ProxyCommandx=touch F", "Foo=1"}) {
    EXPECT_FALSE(changedKeywords(option, defaults)) << "ssh takes [" << option << "]";
    EXPECT_TRUE(refusedSshOption(option)) << "[" << option << "]";
  }
  // Those that ssh -G cannot show, as it runs no command: refused by keyword.
  for (const std::string option : {"ForkAfterAuthentication yes", "SessionType subsystem", "", "=", "\"\""}) {
    EXPECT_TRUE(refusedSshOption(option)) << "[" << option << "]";
  }
}

// The values of keywords that are passed on, each in its class's grammar;
// the path keywords' values go to the path rule (local_path.h).
TEST(SshKeywordValues, EachClassHasItsGrammar) {
  struct Case {
    std::string option;
    std::string_view refusedBecause;  // empty: passed on
  };
  namespace why = refusal_reasons;
  const Case cases[] = {
      {"ForwardAgent=yes", ""},
      {"ForwardAgent no", ""},
      {"ForwardAgent=/run/docker.sock", why::yesNo},
      {"ForwardAgent=$DBUS", why::yesNo},
      {"ForwardAgent SSH_AUTH_SOCK", why::yesNo},
      {"HostName=db-1.example.org", ""},
      {"HostName=::1", ""},
      {"HostName=a$(touch${IFS}x)", why::hostName},
      {"HostName=a;touch x", why::hostName},
      {"HostName=-oProxyCommand=x", why::hostName},
      {"HostName=a`id`", why::hostName},
      {"HostKeyAlias=vorn-test", ""},
      {"HostKeyAlias=a|b", why::hostName},
      {"User=deploy.bot", ""},
      {"User=a@corp", ""},
      {"User=a'b", why::userName},
      {"User=$(id)", why::userName},
      {"ProxyJump=bastion", ""},
      {"ProxyJump=u@bastion:2222,[::1]:22,ssh://u@h:1", ""},
      {"ProxyJump=none", ""},
      {"ProxyJump=a$(touch${IFS}x)", why::jumpHosts},
      {"ProxyJump=-oProxyCommand=x", why::jumpHosts},
      {"ProxyJump=a,,b", why::jumpHosts},
      {"SendEnv=LANG", ""},
      {"SendEnv LANG LC_ALL -TERM", ""},
      {"SendEnv=*", why::variableNames},
      {"SendEnv=LC_*", why::variableNames},
      {"SendEnv LANG ?", why::variableNames},
      {"SendEnv=1A", why::variableNames},
      {"IdentityFile=~/.ssh/key", ""},
      {"ControlPath=~/.ssh/cm-%C", ""},
      {"UserKnownHostsFile=/dev/null", ""},
      {"UserKnownHostsFile=/a /b", why::pathWord},
      {"IdentityFile=\"/a b\"", ""},  // one word to every ssh
      {"IdentityFile=\"/a\"b", why::pathWord},
      {"IdentityFile='/a'", why::pathWord},
      {"IdentityFile=/a=b", why::pathWord},
      {"IdentityFile=#a", why::pathWord},
      // As Ansible writes them.
      {"User=\"deploy\"", ""},
      {"User=\"a b\"", why::userName},
      {"User=\"a\\\"b\"", why::userName},
      {"ControlPath=\"/home/u/.ansible/cp/%C\"", ""},
      {"IdentityAgent=", why::pathWord},
  };
  for (const Case& c : cases) {
    const std::optional<RefusedOption> refused = refusedSshOption(c.option);
    EXPECT_EQ(refused ? std::string(refused->why) : "", c.refusedBecause) << "[" << c.option << "]";
  }
  // The paths each class notes for the check, and the values that name none.
  const auto path = [](std::string_view option) -> std::string {
    const std::optional<LocalPathValue> value = localPathOf(option);
    if (!value) return "(none)";
    const char* use[] = {"config", "file", "known hosts", "socket"};
    return value->option + " " + value->value + " " + use[static_cast<int>(value->use)] +
           (value->expands == SshExpands::tildeAndTokens ? " ~%" : value->expands == SshExpands::tilde ? " ~" : "");
  };
  EXPECT_EQ(path("IdentityFile=~/.ssh/key"), "ssh option \"IdentityFile\" ~/.ssh/key file ~%");
  EXPECT_EQ(path("identityfile2 k"), "ssh option \"IdentityFile2\" k file ~%");
  EXPECT_EQ(path("CertificateFile=c"), "ssh option \"CertificateFile\" c file ~%");
  EXPECT_EQ(path("UserKnownHostsFile=k"), "ssh option \"UserKnownHostsFile\" k known hosts ~%");
  EXPECT_EQ(path("GlobalKnownHostsFile=g"), "ssh option \"GlobalKnownHostsFile\" g file");
  EXPECT_EQ(path("RevokedHostKeys=r"), "ssh option \"RevokedHostKeys\" r file");
  EXPECT_EQ(path("ControlPath=/s/%C"), "ssh option \"ControlPath\" /s/%C socket ~%");
  EXPECT_EQ(path("IdentityAgent=/s/a"), "ssh option \"IdentityAgent\" /s/a socket ~%");
  EXPECT_EQ(path("IdentityAgent=SSH_AUTH_SOCK"), "(none)");
  EXPECT_EQ(path("IdentityAgent=ssh_auth_sock"), "ssh option \"IdentityAgent\" ssh_auth_sock socket ~%");
  EXPECT_EQ(path("IdentityAgent none"), "(none)");
  EXPECT_EQ(path("ControlPath=none"), "(none)");
  EXPECT_EQ(path("UserKnownHostsFile none"), "(none)");
  EXPECT_EQ(path("Port=22"), "(none)");
  EXPECT_EQ(path("ControlPath=\"/a/%C\""), "ssh option \"ControlPath\" /a/%C socket ~%");
  // Every keyword whose value names a local path or socket has its class.
  for (const std::string_view name : {"IdentityFile", "IdentityFile2", "CertificateFile", "IdentityAgent",
                                      "UserKnownHostsFile", "GlobalKnownHostsFile", "RevokedHostKeys", "ControlPath"}) {
    EXPECT_TRUE(localPathOf(std::string(name) + "=/x")) << name;
  }
}

TEST(SshKeywordsNames, NamesTheKeywordAsSshDocumentsIt) {
  const auto keyword = [](std::string_view option) -> std::string {
    const std::optional<RefusedOption> refused = refusedSshOption(option);
    return refused ? refused->keyword + ": " + std::string(refused->why) : "(passed on)";
  };
  EXPECT_EQ(keyword("proxycommand=x"), "ProxyCommand: " + std::string(refusal_reasons::runsLocalProgram));
  EXPECT_EQ(keyword("LOCALCOMMAND x"), "LocalCommand: " + std::string(refusal_reasons::runsLocalProgram));
  EXPECT_EQ(keyword("PermitLocalCommand"), "PermitLocalCommand: " + std::string(refusal_reasons::runsLocalProgram));
  EXPECT_EQ(keyword("pkcs11provider=/x.so"), "PKCS11Provider: " + std::string(refusal_reasons::loadsLibrary));
  EXPECT_EQ(keyword("localforward=1 h:2"), "LocalForward: " + std::string(refusal_reasons::tunnels));
  EXPECT_EQ(keyword("forkafterauthentication=yes"),
            "ForkAfterAuthentication: " + std::string(refusal_reasons::background));
  EXPECT_EQ(keyword("sessiontype=none"), "SessionType: " + std::string(refusal_reasons::noCommand));
  EXPECT_EQ(keyword("Frobnicate=1"), "Frobnicate: " + std::string(refusal_reasons::notPassedOn));
  EXPECT_EQ(keyword("Port=1"), "(passed on)");
  EXPECT_EQ(keyword("  port   1"), "(passed on)");
  // Every refused class has its reason; each keyword is there once.
  std::set<std::string> seen;
  for (const SshKeyword& entry : sshKeywords()) {
    EXPECT_TRUE(seen.insert(lowered(std::string(entry.name))).second) << entry.name << " twice";
    EXPECT_EQ(reasonOf(entry).empty(), entry.kind == KeywordClass::passedOn) << entry.name;
  }
}

}  // namespace
}  // namespace vorn::testing
