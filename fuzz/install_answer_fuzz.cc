// What vorn --install reads from a host: any bytes ssh hands back. Nothing
// in front of the marker line changes the answer, an answer names only an
// architecture made of plain characters, and a checksum only when it is 64
// hexadecimal digits. The reader that keeps ssh's output as it comes keeps
// the same answer however the bytes are cut, and no more than its bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cmd/vorn/install/install_answer.h"
#include "cmd/vorn/install/install_script.h"
#include "cmd/vorn/install/vornd_at_hand.h"
#include "fuzz/fuzz_check.h"

namespace {

using vorn::fuzz::check;

// Both answers absent counts as equal, one absent does not. Otherwise every field listed must
// match, so a new field of the answer goes unchecked until it is added here.
bool sameProbe(const std::optional<vorn::ProbeAnswer>& a, const std::optional<vorn::ProbeAnswer>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->machine.kernelMachine == b->machine.kernelMachine && a->machine.elfClass == b->machine.elfClass &&
         a->machine.elfData == b->machine.elfData && a->homeSet == b->homeSet && a->toolFound == b->toolFound &&
         a->directorySafe == b->directorySafe && a->placeIsDirectory == b->placeIsDirectory &&
         a->installedSha256 == b->installedSha256 && a->pathVornd == b->pathVornd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string marker = vorn::installMarker("0123456789abcdef");
  const std::optional<vorn::ProbeAnswer> probe = vorn::parseProbeAnswer(in, marker);
  const std::string noise = "dotfile output\n" + marker.substr(1) + "\n";
  check(sameProbe(probe, vorn::parseProbeAnswer(noise + std::string(in), marker)),
        "lines in front that are not the marker change nothing");
  if (probe) {
    const std::string arch = vorn::debianArchitecture(probe->machine);
    check(!arch.empty(), "an architecture has a name");
    for (const char c : arch) {
      check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                c == '.',
            "the architecture's name is plain");
    }
    if (probe->installedSha256) check(probe->installedSha256->size() == 64, "a checksum is 64 digits");
  }
  const std::optional<std::string> upload = vorn::parseUploadAnswer(in, marker);
  check(upload == vorn::parseUploadAnswer(noise + std::string(in), marker), "the upload's answer too");
  if (upload) check(!upload->empty() && upload->find_first_of(" \t\n") == std::string::npos, "one word");

  vorn::AnswerReader whole(marker);
  whole.add(in);
  vorn::AnswerReader cut(marker);
  const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
  for (std::size_t at = 0; at < in.size(); at += step) cut.add(in.substr(at, step));
  check(whole.text() == cut.text(), "the reader keeps the same bytes however they come");
  check(whole.text().size() <= marker.size() + 1 + vorn::AnswerReader::kMaxAnswerBytes, "the reader keeps its bound");
  check(sameProbe(probe, vorn::parseProbeAnswer(whole.text(), marker)), "the reader keeps the probe's answer");
  check(upload == vorn::parseUploadAnswer(whole.text(), marker), "the reader keeps the upload's answer");
  return 0;
}
