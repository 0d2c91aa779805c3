// A device that offers no MTP interface (the guest's gadget has a serial function only,
// under an id that libmtp's table lists, as a phone that is only charging): LibmtpPort,
// the engine and, when given, porvale-harness tell it from a device that does not answer.
//   usbvm_no_mtp_check VENDOR PRODUCT [HARNESS]   (ids in hexadecimal)
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>

#include "check.hpp"
#include "engine_common.hpp"
#include "harness_client.hpp"
#include "porvale/mtp/libmtp_port.hpp"

namespace engine = porvale::engine;
using Json = nlohmann::json;
using usbvm::Checks;

namespace {

// Checks that the same failure, with the same wording, shows at each layer. The port must list the
// device yet refuse to open it with NoMtpInterface, the engine must wrap that text in its own
// prefix, and the harness must carry it in the answer to connect_device. The port and engine are
// checked first in this process; the harness part runs only when its path is given.
constexpr std::string_view kText = "No MTP interface found on device";

// A substring match, because the harness may put other words around the text.
bool says_no_interface(const std::string& text) { return text.find(kText) != std::string::npos; }

long ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

void check_port(Checks& c, std::uint16_t vendor, std::uint16_t product) {
  porvale::mtp::LibmtpPort port;
  auto listed = port.enumerate();
  // Exactly one device is accepted, so another one on the bus fails the check even when the
  // expected one is listed.
  c.check(listed && listed->size() == 1 && listed->front().vendor_id == vendor &&
              listed->front().product_id == product,
          fmt::format("enumerate lists the device {:04x}:{:04x}", vendor, product),
          listed ? fmt::format("{} device(s)", listed->size()) : listed.error().text());

  const auto start = std::chrono::steady_clock::now();
  auto opened = port.open({});
  // The time is only noted, not checked, so a slow open doesn't fail the run.
  c.note(fmt::format("one open took {} ms", ms_since(start)));
  // Both the kind and the exact text are required: the kind alone would let the wording drift from
  // what the checks below expect.
  c.check(!opened && opened.error().kind == engine::MtpErrorKind::NoMtpInterface && opened.error().text() == kText,
          "LibmtpPort::open fails with NoMtpInterface", opened ? "opened" : opened.error().text());

  // The engine opens the device by itself through its own environment, and its display text must
  // be the port's text with "MTP error: " in front.
  auto once = engine::Device::open_once(usbvm::libmtp_env());
  c.check(!once && once.error().display() == fmt::format("MTP error: {}", kText),
          "Device::open_once: \"MTP error: No MTP interface found on device\"",
          once ? "opened" : once.error().display());
}

void check_harness(Checks& c, const char* path) {
  usbvm::Harness h(path);
  std::optional<Json> line;
  // Passes over any lines before the ready line; an empty `line` afterwards means a timeout or the
  // end of the output.
  while ((line = h.next(30'000)) && !line->contains("ready")) {
  }
  if (!c.check(line.has_value(), "harness ready", "no ready line")) return;
  const auto start = std::chrono::steady_clock::now();
  Json connected = h.call("connect_device", Json::object());
  c.note(fmt::format("connect_device answered after {} ms", ms_since(start)));
  // A successful connect has no "err" and gives an empty string, which fails the check below.
  const std::string err = connected.value("err", std::string());
  c.check(says_no_interface(err), "connect_device fails with a text holding \"No MTP interface found on device\"",
          connected.dump());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Checks c;
  // Base 16 with or without a 0x prefix: "1d6b" becomes 0x1d6b, the form in which the port reports
  // ids.
  const auto vendor = static_cast<std::uint16_t>(std::strtoul(argv[1], nullptr, 16));
  const auto product = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 16));
  check_port(c, vendor, product);
  if (argc > 3) check_harness(c, argv[3]);
  return c.exit_status();
}
