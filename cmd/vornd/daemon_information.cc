/*
 * Compares the daemon's words with two fixed options and returns the finished text, newline
 * included, leaving the printing to the caller.
 */
#include "cmd/vornd/daemon_information.h"

#include "common/version.h"

namespace vorn {
namespace {

constexpr std::string_view kHelp =
    "Usage: vornd [<word> ...]\n"
    "The remote end of vorn: the ssh server starts it for each call, and it runs the\n"
    "command of each frame it is given, with its status. Without words it reads the\n"
    "frames from its standard input; words are a frame in base64, as vorn -t sends it.\n"
    "It is not started by hand. See vornd(8).\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n";

}  // namespace

std::optional<std::string> informationAsked(std::span<const std::string_view> words) {
  // Exactly one word counts, so "--help" with another word behind it gives nothing; the test also
  // keeps front() from an empty span.
  if (words.size() != 1) return std::nullopt;
  if (words.front() == "--version") return "vornd " + std::string(kVersion) + "\n";
  if (words.front() == "--help") return std::string(kHelp);
  return std::nullopt;
}

}  // namespace vorn
