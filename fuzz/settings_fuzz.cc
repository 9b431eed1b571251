// The settings reader against a plain decoder of the same rules (pairs of
// netstrings; "cd" once, without a zero byte; "env" NAME=VALUE with a
// non-empty NAME and no zero byte; nothing else), and together with the
// writer: settings it accepts write a field and a frame that read back to
// the same settings, in every mode, with the frame's words behind them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/plain_netstring.h"
#include "netstring/modes.h"
#include "netstring/netstring.h"
#include "netstring/settings.h"

namespace {

using vorn::fuzz::check;
using vorn::fuzz::plainNetstring;

// The default is a refusal, so `return {}` anywhere in plainSettings discards whatever was
// gathered before the bad pair. The strings are copies of their own, and the environment keeps
// input order and repeated names.
struct Plain {
  bool ok = false;
  std::optional<std::string> directory;
  std::vector<std::string> environment;
};

bool holdsZero(std::string_view s) {
  for (char c : s) {
    if (c == '\0') return true;
  }
  return false;
}

// Takes a name and then a value from the front until nothing is left. In "2:cd,4:/tmp," the name
// takes 5 bytes and the value 7, giving the directory "/tmp". Empty input is accepted with no
// settings, while a name with nothing behind it is refused, as the value then has no colon to
// find.
Plain plainSettings(std::string_view in) {
  Plain out;
  while (!in.empty()) {
    const auto name = plainNetstring(in);
    if (!name) return {};
    in.remove_prefix(name->size);
    const auto value = plainNetstring(in);
    if (!value) return {};
    in.remove_prefix(value->size);
    if (name->payload == "cd") {
      // This asks whether a directory was set, not whether it has text, so a second "cd" is
      // refused even behind one with an empty value.
      if (out.directory || holdsZero(value->payload)) return {};
      out.directory.emplace(value->payload);
    } else if (name->payload == "env") {
      const std::string_view v = value->payload;
      // The first equals sign ends the name: "A=b=c" and "A=" are accepted, "=x" and "A" are not.
      const std::size_t equals = v.find('=');
      if (equals == std::string_view::npos || equals == 0 || holdsZero(v)) return {};
      out.environment.emplace_back(v);
    } else {
      return {};
    }
  }
  out.ok = true;
  return out;
}

// Compares addresses, not text, so a copy with the same bytes fails. An empty part passes wherever
// it points, as a default string_view has no address within the input.
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Order counts in the environment, and the sizes are compared first so that the loop can index
// both lists.
bool same(const vorn::CommandSettings& settings, const Plain& plain) {
  if (settings.directory.has_value() != plain.directory.has_value()) return false;
  if (settings.directory && *settings.directory != *plain.directory) return false;
  if (settings.environment.size() != plain.environment.size()) return false;
  for (std::size_t i = 0; i < plain.environment.size(); ++i) {
    if (settings.environment[i] != plain.environment[i]) return false;
  }
  return true;
}

// The frame of the settings in `mode`: read back, its mode is `mode` with
// settings, they are its first field, and the words follow as written.
void checkFrame(const vorn::CommandSettings& settings, const std::string& field, vorn::FrameMode mode) {
  // The blank inside the second word tells the two starts apart: exec keeps "w1" and "w 2" as two
  // fields, sh has the single text "w1 w 2".
  const std::vector<std::string_view> words = {"w1", "w 2"};
  const std::string frame = vorn::frameCommand(words, mode, settings);
  vorn::FrameReader reader(frame);
  const std::optional<vorn::Frame> read = reader.nextFrame();
  check(read.has_value() && !reader.nextFrame(), "one frame comes back");
  vorn::FrameMode withSettings = mode;
  withSettings.settings = true;
  check(vorn::parseFrameMode(read->mode) == withSettings, "the mode says settings come first, and nothing else changes");
  check(!read->fields.empty() && read->fields[0] == field, "the settings are the first field");
  const bool exec = mode.start == vorn::FrameMode::Start::exec;
  // One field for the settings, then two words for exec or one joined text for sh. The count is
  // checked before the fields behind the first are indexed.
  check(read->fields.size() == (exec ? 3u : 2u), "the words follow the settings");
  check(exec ? read->fields[1] == "w1" && read->fields[2] == "w 2" : read->fields[1] == "w1 w 2",
        "the words come back as written");
}

void checkFrames(const vorn::CommandSettings& settings, const Plain& plain) {
  // The field must outlive `again`, whose settings are views into the text they were read from.
  const std::string field = vorn::settingsField(settings);
  const vorn::SettingsRead again = vorn::readSettings(field);
  check(again.fault == vorn::SettingsRead::none && same(again.settings, plain), "the written field reads back");
  // Accepted input can still hold no settings, as empty input does. checkFrame demands a settings
  // field in front, so it runs only when there is something to put there.
  if (settings.empty()) return;
  for (const vorn::FrameMode::Start start : {vorn::FrameMode::Start::exec, vorn::FrameMode::Start::sh}) {
    for (const vorn::FrameMode::Input input :
         {vorn::FrameMode::Input::readToEnd, vorn::FrameMode::Input::followsFrame, vorn::FrameMode::Input::terminal}) {
      checkFrame(settings, field, {.start = start, .input = input});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const vorn::SettingsRead read = vorn::readSettings(in);
  const Plain plain = plainSettings(in);
  // Agreement on acceptance comes first, so below this line plain.ok speaks for both readers.
  check((read.fault == vorn::SettingsRead::none) == plain.ok, "the reader accepts what the plain decoder accepts");
  if (!plain.ok) {
    // A refusal found late, say at a third pair, must not leave the first two behind in the
    // result.
    check(read.settings.empty(), "refused settings hold nothing");
    check(inside(read.culprit, in), "the culprit is a view into the input");
    return 0;
  }
  check(same(read.settings, plain), "the reader yields the plain decoder's settings");
  if (read.settings.directory) check(inside(*read.settings.directory, in), "the directory is a view into the input");
  for (std::string_view entry : read.settings.environment) {
    // Being a view is not enough: each entry must also satisfy the library's own isVariable, which
    // ties that function to what the reader accepts.
    check(inside(entry, in) && vorn::isVariable(entry), "each variable is a NAME=VALUE view into the input");
  }
  checkFrames(read.settings, plain);
  return 0;
}
