#include "cmd/vorn/ssh/ssh_keywords.h"

#include <array>
#include <string>

namespace vorn {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool isBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && isBlank(text[i])) ++i;
  return i;
}

// One token as ssh's strdelim takes it from `text` at `at`, which moves
// behind it: up to a blank or "=" (one "=" and the blanks around it are
// skipped); a double quote mark inside drops out and the token runs to the
// next one, blanks and "=" included. Nothing when a quote is not closed.
std::optional<std::string> sshToken(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  const std::size_t stop = text.find_first_of(" \t\r\n\"=", start);
  if (stop == std::string_view::npos) {
    at = text.size();
    return std::string(text.substr(start));
  }
  if (text[stop] == '"') {
    const std::size_t close = text.find('"', stop + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string token(text.substr(start, stop - start));
    token.append(text.substr(stop + 1, close - stop - 1));
    at = skipBlanks(text, close + 1);
    return token;
  }
  const bool equals = text[stop] == '=';
  at = skipBlanks(text, stop + 1);
  if (!equals && at < text.size() && text[at] == '=') at = skipBlanks(text, at + 1);
  return std::string(text.substr(start, stop - start));
}

// The keyword as ssh reads it: a first empty token (leading blanks or "=")
// gives way to the next.
std::string sshKeyword(std::string_view text) {
  std::size_t at = 0;
  std::optional<std::string> keyword = sshToken(text, at);
  if (keyword && keyword->empty() && at < text.size()) keyword = sshToken(text, at);
  return keyword.value_or("");
}

// The keyword with every quote mark dropped, behind blanks and "=".
std::string unquotedKeyword(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size() && (isBlank(text[i]) || text[i] == '=' || text[i] == '"' || text[i] == '\'')) ++i;
  for (; i < text.size() && !isBlank(text[i]) && text[i] != '='; ++i) {
    if (text[i] != '"' && text[i] != '\'') out.push_back(text[i]);
  }
  return out;
}

// "KEYWORD VALUE..." or "KEYWORD=VALUE...", blanks around, no quote or
// backslash anywhere: the value, which every ssh reads the same way.
// Nothing otherwise.
std::optional<std::string_view> plainRest(std::string_view text) {
  if (text.find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  std::size_t i = skipBlanks(text, 0);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  while (i < text.size() && !isBlank(text[i]) && text[i] != '=') ++i;
  i = skipBlanks(text, i);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  std::string_view value = text.substr(i);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  return value;
}

// The same, for a value of one word.
std::optional<std::string_view> plainValue(std::string_view text) {
  const std::optional<std::string_view> value = plainRest(text);
  if (!value || value->find_first_of(" \t\r\n=") != std::string_view::npos) return std::nullopt;
  return value;
}

// The value of a keyword that takes one: plain, or whole between one pair
// of double quotes with no quote mark or backslash inside (as Ansible writes
// User="..." and ControlPath="..."), which every ssh tokenizer reads the
// same way; the keyword itself unquoted. Nothing for any other spelling.
std::optional<std::string_view> oneValue(std::string_view text) {
  std::size_t i = skipBlanks(text, 0);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  const std::size_t keywordStart = i;
  while (i < text.size() && !isBlank(text[i]) && text[i] != '=') ++i;
  if (text.substr(keywordStart, i - keywordStart).find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  i = skipBlanks(text, i);
  if (i < text.size() && text[i] == '=') i = skipBlanks(text, i + 1);
  std::string_view value = text.substr(i);
  while (!value.empty() && isBlank(value.back())) value.remove_suffix(1);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    if (value.find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  } else if (value.find_first_of("\"'\\ \t\r\n=") != std::string_view::npos) {
    return std::nullopt;
  }
  // ssh may read a word that begins with "#" as a comment.
  if (value.starts_with('#')) return std::nullopt;
  return value;
}

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A name of A-Za-z0-9 and `extra`, not empty and not beginning with "-".
bool isName(std::string_view word, std::string_view extra) {
  if (word.empty() || word.front() == '-') return false;
  for (const char c : word) {
    if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

constexpr std::string_view kHostExtra = "._:-";
constexpr std::string_view kUserExtra = "._@-";

// [ssh://][user@]host[:port], the host maybe in brackets: ssh splits the
// user off at the last "@".
bool isJumpHop(std::string_view hop) {
  if (hop.starts_with("ssh://")) hop.remove_prefix(6);
  const std::size_t at = hop.rfind('@');
  if (at != std::string_view::npos) {
    if (!isName(hop.substr(0, at), kUserExtra)) return false;
    hop.remove_prefix(at + 1);
  }
  return isName(hop, "._:-[]");
}

bool isVariableName(std::string_view name) {
  if (name.starts_with('-')) name.remove_prefix(1);
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char c : name) {
    if (!isAsciiAlnum(c) && c != '_') return false;
  }
  return true;
}

bool isPathClass(ValueClass kind) {
  return kind == ValueClass::file || kind == ValueClass::knownHostsFile || kind == ValueClass::socket;
}

using enum KeywordClass;

constexpr SshKeyword kKeywords[] = {
    // Where and how to connect.
    {"HostName", passedOn, {}, ValueClass::hostName},
    {"Port", passedOn},
    {"User", passedOn, {}, ValueClass::userName},
    {"AddressFamily", passedOn},
    {"BindAddress", passedOn},
    {"BindInterface", passedOn},
    {"ProxyJump", passedOn, {}, ValueClass::jumpHosts},  // ssh runs itself for the jump, with -W: no program of the caller's choosing
    {"ProxyUseFdpass", passedOn},
    {"CanonicalDomains", passedOn},
    {"CanonicalizeFallbackLocal", passedOn},
    {"CanonicalizeHostname", passedOn},
    {"CanonicalizeMaxDots", passedOn},
    {"CanonicalizePermittedCNAMEs", passedOn},
    {"IPQoS", passedOn},
    {"Compression", passedOn},
    {"EscapeChar", passedOn},
    {"IgnoreUnknown", passedOn},
    // Timeouts and keep-alives.
    {"ConnectionAttempts", passedOn},
    {"ConnectTimeout", passedOn},
    {"SetupTimeOut", passedOn},  // Debian's older name for ConnectTimeout
    {"ServerAliveInterval", passedOn},
    {"ProtocolKeepAlives", passedOn},  // Debian's older name for ServerAliveInterval
    {"ServerAliveCountMax", passedOn},
    {"TCPKeepAlive", passedOn},
    {"KeepAlive", passedOn},  // the older name of TCPKeepAlive
    {"RekeyLimit", passedOn},
    // The user's identities and how they authenticate.
    {"IdentityFile", passedOn, {}, ValueClass::file},
    {"IdentityFile2", passedOn, {}, ValueClass::file},  // an older name of IdentityFile
    {"IdentitiesOnly", passedOn},
    {"CertificateFile", passedOn, {}, ValueClass::file},
    {"IdentityAgent", passedOn, {}, ValueClass::socket, {"none", "SSH_AUTH_SOCK"}},
    {"AddKeysToAgent", passedOn},
    {"BatchMode", passedOn},
    {"PreferredAuthentications", passedOn},
    {"NumberOfPasswordPrompts", passedOn},
    {"PubkeyAuthentication", passedOn},
    {"DSAAuthentication", passedOn},  // an older name of PubkeyAuthentication
    {"PasswordAuthentication", passedOn},
    {"KbdInteractiveAuthentication", passedOn},
    {"ChallengeResponseAuthentication", passedOn},  // older names of KbdInteractiveAuthentication
    {"SkeyAuthentication", passedOn},
    {"TISAuthentication", passedOn},
    {"KbdInteractiveDevices", passedOn},
    {"HostbasedAuthentication", passedOn},
    {"EnableSSHKeysign", passedOn},  // ssh's own ssh-keysign, at its installed path
    {"GSSAPIAuthentication", passedOn},
    {"GSSAPIDelegateCredentials", passedOn},
    {"GSSAPIKeyExchange", passedOn},
    {"GSSAPIClientIdentity", passedOn},
    {"GSSAPIServerIdentity", passedOn},
    {"GSSAPIRenewalForcesRekey", passedOn},
    {"GSSAPITrustDNS", passedOn},
    {"GSSAPIKexAlgorithms", passedOn},
    // Host keys and their files.
    {"StrictHostKeyChecking", passedOn},
    {"UserKnownHostsFile", passedOn, {}, ValueClass::knownHostsFile, {"none", ""}},
    {"GlobalKnownHostsFile", passedOn, {}, ValueClass::file, {"none", ""}},
    {"HostKeyAlias", passedOn, {}, ValueClass::hostName},
    {"CheckHostIP", passedOn},
    {"HashKnownHosts", passedOn},
    {"UpdateHostKeys", passedOn},
    {"VerifyHostKeyDNS", passedOn},
    {"VisualHostKey", passedOn},
    {"FingerprintHash", passedOn},
    {"RevokedHostKeys", passedOn, {}, ValueClass::file},
    {"NoHostAuthenticationForLocalhost", passedOn},
    // Ciphers and algorithms.
    {"Ciphers", passedOn},
    {"MACs", passedOn},
    {"KexAlgorithms", passedOn},
    {"HostKeyAlgorithms", passedOn},
    {"CASignatureAlgorithms", passedOn},
    {"PubkeyAcceptedAlgorithms", passedOn},
    {"PubkeyAcceptedKeyTypes", passedOn},  // the older name of PubkeyAcceptedAlgorithms
    {"HostbasedAcceptedAlgorithms", passedOn},
    {"HostbasedKeyTypes", passedOn},  // the older name of HostbasedAcceptedAlgorithms
    {"RequiredRSASize", passedOn},
    // The agent and X11, forwarded to the command; settings of forwardings
    // that change nothing while vorn clears them all.
    {"ForwardAgent", passedOn, {}, ValueClass::yesNo},
    {"ForwardX11", passedOn},
    {"ForwardX11Trusted", passedOn},
    {"ForwardX11Timeout", passedOn},
    {"ClearAllForwardings", passedOn},
    {"ExitOnForwardFailure", passedOn},
    {"GatewayPorts", passedOn},
    {"StreamLocalBindMask", passedOn},
    {"StreamLocalBindUnlink", passedOn},
    // A shared connection, as Ansible uses it.
    {"ControlMaster", passedOn},
    {"ControlPath", passedOn, {}, ValueClass::socket, {"none", ""}},
    {"ControlPersist", passedOn},
    // The command's environment; ssh's log.
    {"SendEnv", passedOn, {}, ValueClass::variableNames},
    {"SetEnv", passedOn},
    {"LogLevel", passedOn},
    {"LogVerbose", passedOn},
    {"SyslogFacility", passedOn},
    // Keywords that ssh still reads and ignores.
    {"Protocol", passedOn},
    {"Cipher", passedOn},
    {"FallBackToRsh", passedOn},
    {"GlobalKnownHostsFile2", passedOn},
    {"RhostsAuthentication", passedOn},
    {"UserKnownHostsFile2", passedOn},
    {"UseRoaming", passedOn},
    {"UseRsh", passedOn},
    {"UsePrivilegedPort", passedOn},
    {"UseBlacklistedKeys", passedOn},
    {"AFSTokenPassing", passedOn},
    {"KerberosAuthentication", passedOn},
    {"KerberosTGTPassing", passedOn},
    {"RSAAuthentication", passedOn},
    {"RhostsRSAAuthentication", passedOn},
    {"CompressionLevel", passedOn},
    // A program of the caller's machine.
    {"ProxyCommand", runsLocalProgram, {"none", ""}},
    {"LocalCommand", runsLocalProgram, {"none", ""}},
    {"KnownHostsCommand", runsLocalProgram, {"none", ""}},
    {"PermitLocalCommand", runsLocalProgram, {"no", "false"}},
    {"XAuthLocation", runsLocalProgram},
    // A library loaded into ssh.
    {"PKCS11Provider", loadsLibrary},
    {"SmartcardDevice", loadsLibrary},  // the older name of PKCS11Provider
    {"SecurityKeyProvider", loadsLibrary},
    // Ports and tunnels.
    {"LocalForward", listensOrTunnels},
    {"RemoteForward", listensOrTunnels},
    {"DynamicForward", listensOrTunnels},
    {"Tunnel", listensOrTunnels},
    {"TunnelDevice", listensOrTunnels},
    {"PermitRemoteOpen", listensOrTunnels},
    {"EnableEscapeCommandline", listensOrTunnels, {"no", "false"}},  // its ~C opens forwardings
    // What the session is.
    {"ForkAfterAuthentication", changesSession, {"no", "false"}},
    {"SessionType", changesSession, {"default", ""}},
    {"StdinNull", changesSession, {"no", "false"}},
    {"RemoteCommand", changesSession, {"none", ""}},
    // scp asks for no terminal this way; vorn's -T or -t comes first and wins.
    {"RequestTTY", changesSession, {"no", ""}},
    // The structure of a config file.
    {"Host", configFileOnly},
    {"Match", configFileOnly},
    {"Include", configFileOnly},
};

std::string_view reasonOfValue(ValueClass kind) {
  namespace why = refusal_reasons;
  switch (kind) {
    case ValueClass::hostName: return why::hostName;
    case ValueClass::userName: return why::userName;
    case ValueClass::jumpHosts: return why::jumpHosts;
    case ValueClass::yesNo: return why::yesNo;
    case ValueClass::variableNames: return why::variableNames;
    default: return why::pathWord;
  }
}

bool harmless(const SshKeyword& keyword, std::string_view option) {
  const std::optional<std::string_view> value = plainValue(option);
  if (!value) return false;
  for (const std::string_view candidate : keyword.harmless) {
    if (!candidate.empty() && sameIgnoringCase(*value, candidate)) return true;
  }
  return false;
}

}  // namespace

std::span<const SshKeyword> sshKeywords() { return kKeywords; }

const SshKeyword* findSshKeyword(std::string_view name) {
  for (const SshKeyword& keyword : kKeywords) {
    if (sameIgnoringCase(name, keyword.name)) return &keyword;
  }
  return nullptr;
}

std::string_view reasonOf(const SshKeyword& keyword) {
  namespace why = refusal_reasons;
  switch (keyword.kind) {
    case passedOn: return {};
    case runsLocalProgram: return why::runsLocalProgram;
    case loadsLibrary: return why::loadsLibrary;
    case listensOrTunnels: return why::tunnels;
    case configFileOnly: return why::configFileOnly;
    case changesSession: break;
  }
  // What the session becomes, keyword by keyword; the letter options that
  // do the same share these texts.
  if (keyword.name == "ForkAfterAuthentication") return why::background;
  if (keyword.name == "SessionType") return why::noCommand;
  if (keyword.name == "StdinNull") return why::noInput;
  if (keyword.name == "RemoteCommand") return why::otherCommand;
  return why::terminal;
}

std::optional<RefusedOption> refusedSshOption(std::string_view option) {
  const std::array<std::string, 2> readings = {sshKeyword(option), unquotedKeyword(option)};
  // A keyword that is refused for what it does names its reason before one
  // that the table lacks.
  for (const std::string& reading : readings) {
    const SshKeyword* keyword = findSshKeyword(reading);
    if (keyword && keyword->kind != passedOn && !harmless(*keyword, option)) {
      return RefusedOption{std::string(keyword->name), reasonOf(*keyword)};
    }
  }
  for (const std::string& reading : readings) {
    if (!findSshKeyword(reading)) return RefusedOption{reading, refusal_reasons::notPassedOn};
  }
  for (const std::string& reading : readings) {
    const SshKeyword* keyword = findSshKeyword(reading);
    if (keyword->value == ValueClass::any) continue;
    if (isPathClass(keyword->value)) {
      const std::optional<std::string_view> value = oneValue(option);
      if (!value || value->empty()) return RefusedOption{std::string(keyword->name), refusal_reasons::pathWord};
      continue;
    }
    const std::optional<std::string_view> value =
        keyword->value == ValueClass::variableNames ? plainRest(option) : oneValue(option);
    const std::optional<std::string_view> why = valueRefusal(keyword->value, value.value_or(""));
    if (!value || why) return RefusedOption{std::string(keyword->name), why.value_or(reasonOfValue(keyword->value))};
  }
  return std::nullopt;
}

std::optional<std::string_view> valueRefusal(ValueClass kind, std::string_view value) {
  namespace why = refusal_reasons;
  switch (kind) {
    case ValueClass::hostName:
      if (!isName(value, kHostExtra)) return why::hostName;
      return std::nullopt;
    case ValueClass::userName:
      if (!isName(value, kUserExtra)) return why::userName;
      return std::nullopt;
    case ValueClass::jumpHosts: {
      if (sameIgnoringCase(value, "none")) return std::nullopt;
      for (std::size_t at = 0; at <= value.size();) {
        const std::size_t comma = std::min(value.find(',', at), value.size());
        if (!isJumpHop(value.substr(at, comma - at))) return why::jumpHosts;
        at = comma + 1;
      }
      return std::nullopt;
    }
    case ValueClass::yesNo:
      if (sameIgnoringCase(value, "yes") || sameIgnoringCase(value, "no")) return std::nullopt;
      return why::yesNo;
    case ValueClass::variableNames: {
      std::size_t names = 0;
      for (std::size_t at = skipBlanks(value, 0); at < value.size(); at = skipBlanks(value, at)) {
        const std::size_t end = std::min(value.find_first_of(kBlanks, at), value.size());
        if (!isVariableName(value.substr(at, end - at))) return why::variableNames;
        ++names;
        at = end;
      }
      if (names == 0) return why::variableNames;
      return std::nullopt;
    }
    case ValueClass::any:
    case ValueClass::file:
    case ValueClass::knownHostsFile:
    case ValueClass::socket:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<LocalPathValue> localPathOf(std::string_view option) {
  const SshKeyword* keyword = findSshKeyword(sshKeyword(option));
  if (keyword == nullptr || !isPathClass(keyword->value)) return std::nullopt;
  const std::optional<std::string_view> value = oneValue(option);
  if (!value) return std::nullopt;
  for (const std::string_view none : keyword->namesNoPath) {
    if (!none.empty() && *value == none) return std::nullopt;  // as ssh compares them
  }
  LocalPathValue path;
  path.option = "ssh option \"" + std::string(keyword->name) + "\"";
  path.value = std::string(*value);
  path.use = keyword->value == ValueClass::socket           ? LocalPathUse::socket
             : keyword->value == ValueClass::knownHostsFile ? LocalPathUse::knownHosts
                                                            : LocalPathUse::readFile;
  // ssh reads neither ~ nor its tokens in these two names.
  const bool literal = keyword->name == "GlobalKnownHostsFile" || keyword->name == "RevokedHostKeys";
  path.expands = literal ? SshExpands::nothing : SshExpands::tildeAndTokens;
  return path;
}

}  // namespace vorn
