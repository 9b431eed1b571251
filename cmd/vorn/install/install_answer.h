// Reading what the install's scripts print (install_script.h): only what
// follows the marker line counts, whatever the login's dotfiles printed in
// front of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cmd/vorn/install/vornd_at_hand.h"

namespace vorn {

struct ProbeAnswer {
  HostMachine machine;
  bool homeSet = true;
  bool toolFound = false;
  bool directorySafe = false;
  // Of an unsafe one: which directory, relative to the home (".local",
  // ".local/lib" or ".local/lib/vorn"), and why ("link", "mode", "owner" or
  // "type"); empty when the host did not say.
  std::string unsafePath;
  std::string unsafeWhy;
  bool placeIsDirectory = false;
  std::optional<std::string> installedSha256;  // of an executable copy in place
  std::string pathVornd;                       // the login PATH's vornd, or empty
};

// What is kept of ssh's output while it comes: nothing in front of the first
// line that is exactly the marker (the login's dotfiles may print without
// bound), then the marker line and at most kMaxAnswerBytes behind it.
class AnswerReader {
 public:
  static constexpr std::size_t kMaxAnswerBytes = 1 << 20;

  explicit AnswerReader(std::string marker) : marker_(std::move(marker)) {}
  void add(std::string_view bytes);
  // The marker line and what followed it, or "" before the marker came.
  const std::string& text() const { return answer_; }

 private:
  std::string marker_;
  std::string lineHead_;  // the current line's first bytes, up to one more than the marker's
  bool found_ = false;
  std::string answer_;
};

// The probe's answer behind the line `marker`; nothing when there is no
// such line or the answer behind it is not whole.
std::optional<ProbeAnswer> parseProbeAnswer(std::string_view output, std::string_view marker);

// The upload's answer behind `marker`: "ok", or the word behind "fail";
// nothing when there is none.
std::optional<std::string> parseUploadAnswer(std::string_view output, std::string_view marker);

}  // namespace vorn
