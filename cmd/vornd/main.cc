// vornd: the remote end of vorn. Reads the whole of its standard input, then
// runs each frame in it, one after another, and ends with their status.
#include "cmd/vornd/frame_statuses.h"
#include "cmd/vornd/input_buffer.h"
#include "cmd/vornd/run_frame.h"
#include "common/diagnostics.h"
#include "common/startup.h"
#include "netstring/netstring.h"

int main() {
  vorn::startUp();

  // Opened anew by name: descriptor 0 itself stays untouched for the commands.
  vorn::Result<vorn::InputBuffer> input = vorn::InputBuffer::readFile("/dev/stdin");
  if (!input) {
    vorn::diagnose("vornd", "read stdin: " + input.error().text());
    return 1;
  }

  vorn::FrameStatuses statuses;
  vorn::FrameReader reader(input->view());
  while (std::optional<vorn::Frame> frame = reader.nextFrame()) {
    statuses.add(vorn::runFrame(frame->mode, frame->fields));
  }
  return statuses.exitStatus();
}
