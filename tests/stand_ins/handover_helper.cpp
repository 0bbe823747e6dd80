// Started by the launcher test through exec_program: prints what it was
// handed, so the test can compare it with what it sent.
//
// Output: "argc=N\n", "fd-var=unset|set\n" (after the hand-over was taken),
// "mark=VALUE\n" (an environment variable the test set before the exec), then
// "payload=" and the hand-over bytes, or "none".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "posix/devices.h"

int main(int argc, char**) {
  auto launcher = platform::posix::make_launcher();
  std::optional<std::string> payload = launcher->take_handover();
  const char* mark = std::getenv("VORA_TEST_MARK");
  std::printf("argc=%d\nfd-var=%s\nmark=%s\n", argc, std::getenv("VORA_HANDOVER_FD") ? "set" : "unset",
              mark ? mark : "");
  if (payload) {
    std::fputs("payload=", stdout);
    std::fwrite(payload->data(), 1, payload->size(), stdout);
  } else {
    std::fputs("none", stdout);
  }
  return 0;
}
