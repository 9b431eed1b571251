// What the path rule reads of outside text: an option's value (how ssh
// reads its ~ and % tokens) and a known-hosts file's contents. A value
// without ~, % or $ is the path itself, whatever ssh expands; -F's name is
// never expanded; a reading that varies names a directory; a comment line
// changes no known-hosts verdict, and a line that is no key spoils it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "cmd/vorn/ssh/local_path.h"
#include "fuzz/fuzz_check.h"

using vorn::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string value(in);
  const bool plain = value.find_first_of("~%$") == std::string::npos;
  for (const vorn::SshExpands expands :
       {vorn::SshExpands::nothing, vorn::SshExpands::tilde, vorn::SshExpands::tildeAndTokens}) {
    for (const vorn::LocalPathUse use : {vorn::LocalPathUse::configFile, vorn::LocalPathUse::socket}) {
      const auto read = vorn::readSshPath({"-x", value, use, expands}, "/home/u", "h");
      const vorn::SshPathText* text = std::get_if<vorn::SshPathText>(&read);
      if (plain && !value.empty()) check(text && text->path == value && !text->lastPartVaries, "a plain value is the path");
      if (text && use == vorn::LocalPathUse::configFile) check(text->path == value, "-F is never expanded");
      if (text && text->lastPartVaries) check(!text->path.empty(), "a varying reading names its directory");
    }
  }
  const bool known = vorn::isKnownHostsText(in);
  check(known == vorn::isKnownHostsText("# a comment\n" + value), "a comment changes nothing");
  check(!vorn::isKnownHostsText(value + "\nnot a key line\n"), "a line that is no key spoils the file");
  return 0;
}
