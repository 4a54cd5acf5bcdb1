// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "standard_sio_report.h"

#include "sim/formats/acpi_resources.h"
#include "sim/formats/bytes.h"
#include "sim/formats/standard_sio_wire.h"
#include "sim/hardware/board_hardware.h"
#include "sim/hardware/uart_16550.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/services/standard_serial_driver.h"

namespace sim {

namespace {

// Collects what each SIO child handle offers into JSON and later renders that JSON as text, so the
// text half never touches the platform. The collecting half reads a child's two resource lists,
// the serial driver's record of it and the output of the emulated UARTs. The printing half depends
// on the keys and value types written there, so both must change together.
constexpr size_t kResourceLimit = 256;

// The list a child hands out, through its end tag; what is wrong with it
// when it cannot be read.
nlohmann::json resourceHex(const uint8_t *list) {
  // A missing list becomes JSON null, which stays distinct from the error string of a list that
  // cannot be parsed.
  if (list == nullptr) {
    return nullptr;
  }
  AcpiResourceList parsed = parseAcpiResources(list, kResourceLimit);
  return parsed.ok ? hexBytes(list, parsed.size) : "not a resource list: " + parsed.error;
}

}  // namespace

void addStandardSioReport(Platform &platform, nlohmann::json &report) {
  if (!platform.board().lpcBridge) {
    return;
  }
  nlohmann::json children = nlohmann::json::array();
  for (HandleObject *child : platform.handlesWith(kSioProtocolGuid)) {
    void *path = nullptr;
    void *interface = nullptr;
    platform.handleProtocol(child, gEfiDevicePathProtocolGuid, &path);
    platform.handleProtocol(child, kSioProtocolGuid, &interface);
    SioCalls sio{static_cast<const SioProtocol *>(interface)};
    // Both start null, so a call that leaves its pointer unset ends as JSON null in resourceHex.
    const uint8_t *current = nullptr;
    const uint8_t *possible = nullptr;
    // The outcome is taken from the two pointers; the status the lambda returns is not used here.
    platform.asImage(0, [&] {
      sio.getResources(&current);
      return sio.possibleResources(&possible);
    });
    nlohmann::json entry = {
        {"device_path_hex",
         hexBytes(
             devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path)).value_or(std::vector<uint8_t>()))},
        {"resources_hex", resourceHex(current)},
        {"possible_resources_hex", resourceHex(possible)},
        {"serial_io", platform.serialDriver().portOn(child) != nullptr}};
    // A later refusal of the same child overwrites an earlier one, so the last reason is reported.
    for (const auto &refusal : platform.serialDriver().refusals()) {
      if (refusal.child == child) {
        entry["serial_io_refused"] = refusal.why;
      }
    }
    children.push_back(entry);
  }
  report["standard_sio_children"] = children;
  nlohmann::json output = nlohmann::json::object();
  if (Uart16550Bank *uarts = platform.hardware().uarts()) {
    for (const auto &[base, text] : uarts->output()) {
      output[hexValue(base, 4)] = text;
    }
  }
  // Written even when there are no UARTs, as an empty object, because the text half reads this key
  // without checking for it.
  report["uart_output"] = output;
}

void standardSioReportText(const nlohmann::json &r, std::ostream &out) {
  if (!r.contains("standard_sio_children")) {
    return;
  }
  out << "\nStandard Super I/O children:\n";
  if (r["standard_sio_children"].empty()) {
    out << "  none\n";
  }
  for (const auto &child : r["standard_sio_children"]) {
    out << "  device path " << child["device_path_hex"].get<std::string>() << "\n";
    // dump() accepts the null that resourceHex can return, where get<std::string>() would throw;
    // strings therefore print with their quotes.
    out << "    current resources  " << child["resources_hex"].dump() << "\n";
    out << "    possible resources " << child["possible_resources_hex"].dump() << "\n";
    out << "    serial I/O: " << (child["serial_io"].get<bool>() ? "bound by the standard serial driver" : "not bound");
    if (child.contains("serial_io_refused")) {
      out << " (" << child["serial_io_refused"].get<std::string>() << ")";
    }
    out << "\n";
  }
  out << "\nEmulated 16550 output:\n";
  if (r["uart_output"].empty()) {
    out << "  none\n";
  }
  for (const auto &[base, text] : r["uart_output"].items()) {
    // Dumping the text as a JSON string escapes line breaks, so each UART's output stays on one
    // line.
    out << "  " << base << ": " << nlohmann::json(text.get<std::string>()).dump() << "\n";
  }
}

}  // namespace sim
