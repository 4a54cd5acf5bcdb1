// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "report.h"

#include <sstream>

#include "acpi_report.h"
#include "boot_script_report.h"
#include "config_decoder.h"
#include "sim/browser/form_browser_report.h"
#include "sim/firmware/event_queue.h"
#include "sim/firmware/fault_log.h"
#include "sim/firmware/platform_language.h"
#include "sim/firmware/protocol_database.h"
#include "sim/formats/bytes.h"
#include "sim/formats/setup_variable_view.h"
#include "sim/formats/wire_formats.h"
#include "sim/hardware/chipset.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_database.h"
#include "sim/hii/hii_package_list.h"
#include "sim/inputs/board_file.h"
#include "standard_sio_report.h"

namespace sim {

namespace {

// Builds the boot report in two stages: JSON members gathered from the simulated boot, then text
// rendered from that JSON alone. kSections pairs the two halves of each section; reportJson runs
// the JSON halves in two rounds, so a section that runs driver code comes last, and reportText
// runs the text halves in table order over an escaped copy. Between the stages the tool may add
// members of its own, and the texts for its calls test for them first. The keys are the contract
// between the halves, so a change to one needs the same change in its partner.
nlohmann::json bank(const RegisterBank &registers) {
  nlohmann::json list = nlohmann::json::array();
  for (uint8_t value : registers) {
    list.push_back(value);
  }
  return list;
}

// Compared as text with what guidToString returns, so its spelling, letter case included, has to
// match that function's output.
constexpr const char *kTscFrequencyTable = "DBA6A7E3-BB57-4BE7-8AF8-D578DB7E5687";

// Owner 0 stands for the platform itself. An id with no image record still gets a printable name,
// such as "image 7".
std::string imageName(Platform &platform, int id) {
  if (id == 0) {
    return "platform";
  }
  ImageRecord *image = platform.image(id);
  return image ? image->name : "image " + std::to_string(id);
}

// The match is on the exact text. An unknown GUID gives an empty string, not null, so callers can
// stream the result unchecked.
const char *guidName(const std::string &guid) {
  static const std::pair<const char *, const char *> kNames[] = {
      {"46EE8A89-C3AB-4B35-AEC1-4918E56B091C", "serial-port device protocol"},
      {"43F87B04-D9C1-4EE8-968F-7157BBB52398", "watchdog protocol"},
      {kTscFrequencyTable, "time-stamp-counter frequency"},
      {"27ABF055-B1B8-4C26-8048-748F37BAA2DF", "exit boot services"},
      {"7CE88FB3-4BD7-4679-87A8-A8D8DEE50D2B", "ready to boot"},
      {"215FDD18-BD50-4FEB-890B-58CA0B4739E9", "Super I/O protocol"},
      {"BB25CF6F-F1D4-11D2-9A0C-0090273FC1FD", "serial I/O protocol"},
  };
  for (const auto &[value, name] : kNames) {
    if (guid == value) {
      return name;
    }
  }
  return "";
}

// Each section of the report below is a pair: the members it adds to the
// JSON object, then the text it renders from those members. The text side
// reads the report with its texts made safe for a terminal.

// The image, how its entry point returned, the firmware and the chip.
void headerJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  ImageRecord &driver = boot.driver();
  report["image"] = driver.name;
  // The status is empty until the entry point has one, and that state is reported in words of its
  // own.
  report["entry_status"] = driver.entryStatus ? statusName(*driver.entryStatus) : "not started";
  report["system_table_revision"] = hexValue(platform.board().systemTableRevision, 8);
  // Set to null first so the member exists on a board without the chip; headerText tests it for
  // null.
  report["chip"] = nullptr;
  if (ChipF81216A *chip = platform.chip()) {
    report["chip"] = {{"index_port", chip->indexPort()}, {"in_config_mode", chip->inConfigMode()}};
  }
}

void headerText(const nlohmann::json &r, std::ostream &out) {
  // headerJson does not write a version, so the line appears only when something else has added
  // one to the report.
  if (r.contains("version")) {
    out << "marlowbeck-sim " << r["version"].get<std::string>() << "\n";
  }
  out << "Image:          " << r["image"].get<std::string>() << "\n";
  out << "Entry status:   " << r["entry_status"].get<std::string>() << "\n";
  out << "Firmware:       system table revision " << r["system_table_revision"].get<std::string>() << "\n";
  if (r["chip"].is_null()) {
    out << "Chip:           none on the board\n";
  } else {
    out << "Chip:           F81216A answering on " << hexValue(r["chip"]["index_port"].get<int>(), 4)
        << (r["chip"]["in_config_mode"].get<bool>() ? " (left in configuration mode)" : "") << "\n";
  }
}

void boardTableJson(SimulatedBoot &boot, nlohmann::json &report) {
  report["board_table_hex"] = nullptr;
  report["board_table_pcd"] = nullptr;
  // A board without a table leaves both members null, and the text tests only the first of them.
  if (const auto &table = boot.platform().board().boardTable) {
    report["board_table_hex"] = hexBytes(*table);
    report["board_table_pcd"] = pcdInitializer(*table);
  }
}

void boardTableText(const nlohmann::json &r, std::ostream &out) {
  if (r["board_table_hex"].is_null()) {
    out << "Board table:    none\n";
  } else {
    const std::string &hex = r["board_table_hex"].get_ref<const std::string &>();
    // Each byte takes two hex digits, so a string of 12 digits is reported as 6 bytes.
    out << "Board table:    " << hex.size() / 2 << " bytes " << hex << "\n"
        << "  as a PCD:     " << r["board_table_pcd"].get<std::string>() << "\n";
  }
}

void portTraceJson(SimulatedBoot &boot, nlohmann::json &report) {
  nlohmann::json trace = nlohmann::json::array();
  for (const PortAccess &access : boot.platform().bus().trace()) {
    // Each access is an array of three, not an object: direction, port, value. The texts below
    // read them by position 0, 1 and 2.
    trace.push_back({access.isWrite ? "out" : "in", access.port, access.value});
  }
  report["port_trace"] = trace;
}

void portTraceText(const nlohmann::json &r, std::ostream &out) {
  out << "\nPort trace (" << r["port_trace"].size() << " accesses):\n";
  const auto &trace = r["port_trace"];
  // Counted by index because a run of timer reads moves i forward past several accesses.
  for (size_t i = 0; i < trace.size(); i++) {
    const auto &access = trace[i];
    // The frequency measurement's timer reads are shown as one line.
    size_t run = i;
    // Extends the run while the next access has the same port and direction, and only for the PM
    // timer's port; repeated accesses to other ports keep a line each.
    while (run + 1 < trace.size() && access[1].get<int>() == kPmTimerPort && trace[run + 1][1] == access[1] &&
           trace[run + 1][0] == access[0]) {
      run++;
    }
    if (run > i) {
      out << "  " << access[0].get<std::string>() << "  " << hexValue(access[1].get<int>(), 4) << "  " << run - i + 1
          << " reads of the PM timer, " << hexValue(access[2].get<uint32_t>(), 6) << " to "
          << hexValue(trace[run][2].get<uint32_t>(), 6) << "\n";
      // Moves to the last access of the run, and the loop's own step then passes it: a run from 10
      // to 14 prints as 5 reads and goes on at 15.
      i = run;
      continue;
    }
    // The trace holds no access width, so the value decides the digits: 0xFF gets two and 0x100
    // gets eight. A wide access with a small value therefore looks like a byte.
    out << "  " << access[0].get<std::string>() << "  " << hexValue(access[1].get<int>(), 4) << "  "
        << hexValue(access[2].get<uint32_t>(), access[2].get<uint32_t>() > 0xFF ? 8 : 2) << "\n";
  }
}

// The port trace read as the chip's configuration protocol.
void decodedPortTraceText(const nlohmann::json &r, std::ostream &out) {
  std::vector<PortStep> trace;
  for (const auto &access : r["port_trace"]) {
    uint32_t value = access[2].get<uint32_t>();
    // A PortStep holds one byte, so an access with a larger value is left out instead of being cut
    // down to its low byte.
    if (value <= 0xFF) {
      trace.push_back({access[0] == "out", access[1].get<uint16_t>(), static_cast<uint8_t>(value)});
    }
  }
  out << "\nPort trace, decoded:\n";
  for (const std::string &line : decodeConfigAccesses(trace)) {
    out << line << "\n";
  }
}

// The S3 boot script's records read the same way; its JSON is the boot
// script section's.
void decodedBootScriptText(const nlohmann::json &r, std::ostream &out) {
  // Nothing is printed when the section is absent or the boot had no script, so the heading never
  // stands over an empty source.
  if (!r.contains("boot_script") || r["boot_script"]["source"].is_null()) {
    return;
  }
  std::vector<PortStep> script;
  for (const auto &record : r["boot_script"]["records"]) {
    std::vector<uint8_t> data;
    // Width 0 marks byte-wide records, the only ones the decoder can take; wider records, and data
    // that does not parse as hex, are passed over.
    if (record["width"] == 0 && parseHexBytes(record["data"].get<std::string>(), &data)) {
      // A record's bytes become separate writes to the same port, in order: data 3060 turns into a
      // write of 0x30 and then one of 0x60.
      for (uint8_t byte : data) {
        script.push_back({true, record["port"].get<uint16_t>(), byte});
      }
    }
  }
  out << "\nS3 boot script, decoded:\n";
  for (const std::string &line : decodeConfigAccesses(script)) {
    out << line << "\n";
  }
}

void chipRegistersJson(SimulatedBoot &boot, nlohmann::json &report) {
  // Null means there is no chip, and chipRegistersText then leaves the whole section out.
  report["chip_registers"] = nullptr;
  if (ChipF81216A *chip = boot.platform().chip()) {
    nlohmann::json ldn = nlohmann::json::object();
    for (const auto &[number, registers] : chip->registers().ldn) {
      // JSON object keys are strings and nlohmann::json sorts them as text, so device 10 would be
      // listed before device 2.
      ldn[std::to_string(number)] = bank(registers);
    }
    report["chip_registers"] = {{"global", bank(chip->registers().global)}, {"ldn", ldn}};
  }
}

// Prints a bank as 16 rows of 16, so it needs an array of at least 256 values; the element access
// does not check the range.
void registerDump(std::ostream &out, const nlohmann::json &registers, const std::string &title) {
  out << "  " << title << ":\n";
  for (int row = 0; row < 16; row++) {
    bool any = false;
    for (int col = 0; col < 16; col++) {
      any = any || registers[row * 16 + col].get<int>() != 0;
    }
    // Only rows are dropped, not single zeros: one nonzero register keeps its whole row, and the
    // row label keeps the position clear.
    if (!any) {
      continue;
    }
    out << "    " << hexDigits(row * 16, 2) << ":";
    for (int col = 0; col < 16; col++) {
      out << " " << hexDigits(registers[row * 16 + col].get<uint8_t>(), 2);
    }
    out << "\n";
  }
}

void chipRegistersText(const nlohmann::json &r, std::ostream &out) {
  if (r["chip_registers"].is_null()) {
    return;
  }
  out << "\nChip register file (rows that are all zero are left out):\n";
  registerDump(out, r["chip_registers"]["global"], "global");
  for (const auto &[ldn, registers] : r["chip_registers"]["ldn"].items()) {
    registerDump(out, registers, "logical device " + ldn);
  }
}

void installedProtocolsJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  nlohmann::json installed = nlohmann::json::array();
  // The GUIDs of the protocols the driver itself installed (its loaded
  // image protocol is the platform's).
  nlohmann::json protocols = nlohmann::json::array();
  for (const auto &handle : platform.handles()) {
    for (const auto &entry : handle->interfaces) {
      // Owner 0 is the platform, whose own protocols are left out of this list.
      if (entry.owner != 0) {
        installed.push_back({{"guid", guidToString(entry.guid)}, {"owner", imageName(platform, entry.owner)}});
      }
      // A second, narrower list: the driver's protocols alone. A GUID installed on two handles
      // appears twice in both lists.
      if (entry.owner == boot.driver().id) {
        protocols.push_back(guidToString(entry.guid));
      }
    }
  }
  report["installed_protocols"] = installed;
  report["protocols"] = protocols;
}

void installedProtocolsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nProtocols installed by images:\n";
  if (r["installed_protocols"].empty()) {
    out << "  none\n";
  }
  for (const auto &entry : r["installed_protocols"]) {
    // guidName takes a std::string, so the JSON value is converted implicitly here; this relies on
    // nlohmann's implicit conversions being enabled.
    out << "  " << entry["guid"].get<std::string>() << " " << guidName(entry["guid"]) << " (by "
        << entry["owner"].get<std::string>() << ")\n";
  }
}

// "protocol_calls" is the tool's: the calls it made after initialization.
void protocolCallsText(const nlohmann::json &r, std::ostream &out) {
  // The tool may have added no calls or an empty list, and in both cases not even the heading is
  // printed.
  if (!r.contains("protocol_calls") || r["protocol_calls"].empty()) {
    return;
  }
  out << "\nProtocol calls after initialization:\n";
  for (const auto &call : r["protocol_calls"]) {
    out << "  " << call["protocol"].get<std::string>() << " " << call["call"].get<std::string>() << " -> "
        << call["status"].get<std::string>();
    if (call.contains("note")) {
      out << " (" << call["note"].get<std::string>() << ")";
    }
    if (!call["result"].is_null()) {
      // A result can have any JSON shape, so it is printed as compact JSON instead of being read
      // as one type.
      out << " " << call["result"].dump();
    }
    out << "\n    ports:";
    if (call["port_trace"].empty()) {
      out << " none";
    }
    for (const auto &access : call["port_trace"]) {
      out << " " << access[0].get<std::string>() << " " << hexValue(access[1].get<int>(), 2) << "="
          << hexValue(access[2].get<uint32_t>(), 2);
    }
    out << "\n    boot script added " << call["boot_script_added"].size() << " entr"
        << (call["boot_script_added"].size() == 1 ? "y" : "ies") << "\n";
    for (const auto &entry : call["boot_script_added"]) {
      out << "      " << entry.get<std::string>() << "\n";
    }
  }
}

// "config_access_calls" is the tool's too.
void configAccessCallsText(const nlohmann::json &r, std::ostream &out) {
  if (!r.contains("config_access_calls") || r["config_access_calls"].empty()) {
    return;
  }
  out << "\nConfiguration access calls on the setup handle:\n";
  for (const auto &call : r["config_access_calls"]) {
    out << "  " << call["call"].get<std::string>() << " -> " << call["status"].get<std::string>();
    if (call.contains("note")) {
      out << " (" << call["note"].get<std::string>() << ")";
    }
    // A null input prints as "null" and an empty string as nothing, so the two remain
    // distinguishable.
    out << "\n    input:    " << (call["input"].is_null() ? "null" : call["input"].get<std::string>()) << "\n";
    out << "    progress: "
        << (call["progress"].is_null() ? "null" : "at index " + std::to_string(call["progress"].get<size_t>()))
        << "\n    results:  " << (call["results"].is_null() ? "null" : call["results"].get<std::string>()) << "\n";
    // Three cases are kept apart: no such member prints no line, a null member prints "null", and
    // otherwise the number is shown.
    if (call.contains("action_request")) {
      out << "    action request: "
          << (call["action_request"].is_null() ? "null" : std::to_string(call["action_request"].get<uint64_t>()))
          << "\n";
    }
  }
}

void storedSetupJson(SimulatedBoot &boot, nlohmann::json &report) {
  auto &nv = boot.platform().nv();
  // The pointer is null when the variable is not stored, and both members below then become null.
  const Variable *setupVariable = nv.get(kSetupVariableName, kSetupFormSetGuid);
  // The explicit json() matters: it gives the conditional a type that nullptr turns into JSON
  // null, where a plain string would try to build itself from a null pointer.
  report["setup_variable_hex"] = setupVariable ? nlohmann::json(hexBytes(setupVariable->data)) : nullptr;
  report["setup_variable"] = setupVariable ? setupVariableFields(setupVariable->data) : nullptr;
  nlohmann::json setupWrites = nlohmann::json::array();
  for (const VariableWrite &write : nv.setCalls()) {
    // Name and GUID must both match, since a variable is identified by the pair and another vendor
    // may use the same name.
    if (write.name == kSetupVariableName && sameGuid(write.guid, kSetupFormSetGuid)) {
      setupWrites.push_back(hexBytes(write.data));
    }
  }
  // This list comes from the recorded calls, not from the store, so it can hold writes whose bytes
  // are no longer the stored ones.
  report["setup_variable_writes"] = setupWrites;
}

void storedSetupText(const nlohmann::json &r, std::ostream &out) {
  out << "\nSetup variable MarlowbeckSetup00:\n";
  if (r["setup_variable"].is_null()) {
    out << "  not stored\n";
  } else {
    out << "  " << r["setup_variable_hex"].get<std::string>() << "\n" << setupVariableText(r["setup_variable"], "  ");
  }
  out << "  written " << r["setup_variable_writes"].size() << " time(s) by SetVariable\n";
  for (const auto &write : r["setup_variable_writes"]) {
    out << "    " << write.get<std::string>() << "\n";
  }
}

// What images (or the platform) asked of the configuration routing.
void routingCallsJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  nlohmann::json routing = nlohmann::json::array();
  // One entry per recorded call, in the order of the record; a call with no progress keeps a null
  // there, which the text leaves out.
  for (const RoutingCall &call : platform.hiiRouting().calls()) {
    routing.push_back({{"call", call.call},
                       {"caller", imageName(platform, call.caller)},
                       {"input", call.input},
                       {"arguments", call.arguments},
                       {"status", statusName(call.status)},
                       {"output", call.output},
                       {"progress", call.progress ? nlohmann::json(*call.progress) : nlohmann::json(nullptr)}});
  }
  report["hii_routing_calls"] = routing;
}

void routingCallsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nHII configuration routing calls:\n";
  if (r["hii_routing_calls"].empty()) {
    out << "  none\n";
  }
  for (const auto &call : r["hii_routing_calls"]) {
    out << "  " << call["call"].get<std::string>() << " by " << call["caller"].get<std::string>() << " -> "
        << call["status"].get<std::string>() << "\n";
    out << "    input:     " << call["input"].get<std::string>() << "\n";
    // Arguments are an extra that not each call has, so an empty string drops the line; input and
    // output are printed even when empty.
    if (!call["arguments"].get<std::string>().empty()) {
      out << "    arguments: " << call["arguments"].get<std::string>() << "\n";
    }
    out << "    output:    " << call["output"].get<std::string>() << "\n";
    if (!call["progress"].is_null()) {
      out << "    progress:  at index " << call["progress"].get<size_t>() << " of the input\n";
    }
  }
}

void eventsJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  nlohmann::json events = nlohmann::json::array();
  for (const auto &event : platform.events()) {
    // The platform's list still holds closed events, so they are filtered out here and only the
    // open ones reach the report.
    if (!event->closed) {
      // An event outside any group gets an empty string, not null; eventsText reads the member as
      // a string and tests it for being empty.
      events.push_back({{"owner", imageName(platform, event->owner)},
                        {"tpl", event->tpl},
                        {"group", event->hasGroup ? guidToString(event->group) : ""},
                        {"notifications", event->notifications}});
    }
  }
  report["events"] = events;
}

void eventsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nOpen events:\n";
  if (r["events"].empty()) {
    out << "  none\n";
  }
  for (const auto &event : r["events"]) {
    std::string group = event["group"].get<std::string>();
    out << "  owner " << event["owner"].get<std::string>() << ", TPL " << event["tpl"].get<int>()
        << (group.empty() ? "" : ", group " + group + " " + guidName(group)) << ", ran "
        << event["notifications"].get<int>() << " time(s)\n";
  }
}

void configurationTablesJson(SimulatedBoot &boot, nlohmann::json &report) {
  nlohmann::json tables = nlohmann::json::array();
  EFI_SYSTEM_TABLE *st = boot.platform().systemTable();
  // The system table is read as the boot left it, entry by entry, so a GUID present twice is
  // listed twice.
  for (UINTN i = 0; i < st->NumberOfTableEntries; i++) {
    tables.push_back(guidToString(st->ConfigurationTable[i].VendorGuid));
  }
  report["configuration_tables"] = tables;
  // The first frequency table's u64, as the boot left it; null without one.
  report["tsc_frequency_hz"] = nullptr;
  for (UINTN i = 0; i < st->NumberOfTableEntries; i++) {
    const EFI_CONFIGURATION_TABLE &entry = st->ConfigurationTable[i];
    if (guidToString(entry.VendorGuid) == kTscFrequencyTable) {
      // An entry with a null table keeps the member null, and the search still ends there: only
      // the first entry with this GUID counts.
      if (entry.VendorTable != nullptr) {
        // Reads eight bytes through the entry's own pointer, so the boot's memory has to be alive
        // while the report is built.
        report["tsc_frequency_hz"] = le64(static_cast<const uint8_t *>(entry.VendorTable));
      }
      break;
    }
  }
}

void configurationTablesText(const nlohmann::json &r, std::ostream &out) {
  out << "\nConfiguration tables:\n";
  for (const auto &guid : r["configuration_tables"]) {
    out << "  " << guid.get<std::string>() << " " << guidName(guid) << "\n";
  }
}

void allocationsJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  nlohmann::json allocations = nlohmann::json::array();
  for (const auto &[address, allocation] : platform.memory().live()) {
    // What the platform allocated for itself is left out; an entry here is memory an image has not
    // given back.
    if (allocation.owner != 0) {
      // "below_4g" tests the end of the block, not its start: 0x1000 bytes at 0xFFFFF000 end
      // exactly at 4 GiB and still count as below.
      allocations.push_back({{"owner", imageName(platform, allocation.owner)},
                             {"kind", allocation.pages ? "pages" : "pool"},
                             {"type", allocation.type},
                             {"size", allocation.size},
                             {"below_4g", address + allocation.size <= (1ull << 32)}});
    }
  }
  report["allocations"] = allocations;
}

void allocationsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nAllocations held by images:\n";
  if (r["allocations"].empty()) {
    out << "  none\n";
  }
  for (const auto &a : r["allocations"]) {
    out << "  " << a["owner"].get<std::string>() << ": " << a["kind"].get<std::string>() << " of type "
        << a["type"].get<int>() << ", " << a["size"].get<uint64_t>() << " bytes"
        << (a["below_4g"].get<bool>() ? ", below 4 GiB" : "") << "\n";
  }
}

void packageListsJson(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  nlohmann::json lists = nlohmann::json::array();
  for (const HiiRegisteredList *list : platform.hiiDatabase().lists()) {
    std::string languages;
    for (const HiiPackage &package : list->content.packages) {
      // Only packages with strings have a language. They are joined with semicolons, as in
      // "en-US;fr-FR", and a list without such packages keeps an empty string.
      if (package.strings) {
        languages += (languages.empty() ? "" : ";") + package.strings->primaryLanguage();
      }
    }
    lists.push_back({{"guid", guidToString(list->content.guid)},
                     {"size", packageListImageSize(list->content)},
                     {"packages", list->content.packages.size()},
                     {"languages", languages},
                     {"hex", hexBytes(list->image())}});
  }
  report["hii_package_lists"] = lists;
  const Variable *language = platform.nv().get(kPlatformLangName, kEfiGlobalVariable);
  report["platform_lang"] = nullptr;
  if (language != nullptr) {
    std::string text(language->data.begin(), language->data.end());
    // Cuts the text at its first null character, so "en" followed by a terminator gives "en". With
    // no terminator, find returns npos and the whole text is kept.
    report["platform_lang"] = text.substr(0, text.find('\0'));
  }
}

void packageListsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nHII package lists (PlatformLang "
      << (r["platform_lang"].is_null() ? "not set" : r["platform_lang"].get<std::string>()) << "):\n";
  if (r["hii_package_lists"].empty()) {
    out << "  none\n";
  }
  for (const auto &list : r["hii_package_lists"]) {
    out << "  " << list["guid"].get<std::string>() << ": " << list["size"].get<uint64_t>() << " bytes, "
        << list["packages"].get<uint64_t>() << " packages, strings in "
        << (list["languages"].get<std::string>().empty() ? "no language" : list["languages"].get<std::string>())
        << "\n";
  }
}

// An adapter: the section table needs a function that takes the boot, while addAcpiReport takes
// the platform.
void acpiJson(SimulatedBoot &boot, nlohmann::json &report) { addAcpiReport(boot.platform(), report); }

void standardSioJson(SimulatedBoot &boot, nlohmann::json &report) { addStandardSioReport(boot.platform(), report); }

// Lists the faults recorded up to this point. The section runs in reportJson's first round, so a
// fault raised by the later driver calls is not among them.
void platformFaultsJson(SimulatedBoot &boot, nlohmann::json &report) {
  nlohmann::json faults = nlohmann::json::array();
  for (const PlatformFault &fault : boot.platform().faults()) {
    faults.push_back(fault.what);
  }
  report["platform_faults"] = faults;
}

void platformFaultsText(const nlohmann::json &r, std::ostream &out) {
  out << "\nPlatform faults:\n";
  if (r["platform_faults"].empty()) {
    out << "  none\n";
  }
  for (const auto &fault : r["platform_faults"]) {
    out << "  " << fault.get<std::string>() << "\n";
  }
}

// One entry of the table that both stages walk. A new section takes effect by being added to
// kSections; nothing else has to call it.
struct ReportSection {
  // Adds the section's members to the report; null for a section whose
  // members the tool adds (its own calls, the form browser's view).
  void (*json)(SimulatedBoot &boot, nlohmann::json &report);
  // reportText calls this without testing it, so no entry may leave it null, unlike the JSON half.
  void (*text)(const nlohmann::json &report, std::ostream &out);
  // The section reads the boot through the driver's protocols, which runs
  // driver code (that may access ports, allocate or fault): it is taken
  // after every section that shows the boot as it ended.
  bool callsDriver = false;
};

// The report's sections in the order the text shows them.
constexpr ReportSection kSections[] = {
    {headerJson, headerText},
    {boardTableJson, boardTableText},
    {portTraceJson, portTraceText},
    {nullptr, decodedPortTraceText},
    {nullptr, decodedBootScriptText},
    {chipRegistersJson, chipRegistersText},
    {installedProtocolsJson, installedProtocolsText},
    {nullptr, protocolCallsText},
    {nullptr, configAccessCallsText},
    {nullptr, formReportText},
    {storedSetupJson, storedSetupText},
    {routingCallsJson, routingCallsText},
    {eventsJson, eventsText},
    {configurationTablesJson, configurationTablesText},
    {allocationsJson, allocationsText},
    {packageListsJson, packageListsText},
    {acpiJson, acpiReportText},
    {addBootScriptReport, bootScriptReportText},
    {standardSioJson, standardSioReportText, true},
    {platformFaultsJson, platformFaultsText},
};

}  // namespace

nlohmann::json reportJson(SimulatedBoot &boot) {
  nlohmann::json report;
  // Two rounds over the same table: first the sections that only look at the boot, then those that
  // run driver code. Each JSON half runs in exactly one round, whatever its place in the table.
  for (bool callsDriver : {false, true}) {
    for (const ReportSection &section : kSections) {
      // Sections whose members the tool adds have no JSON half and are skipped here.
      if (section.json != nullptr && section.callsDriver == callsDriver) {
        section.json(boot, report);
      }
    }
  }
  return report;
}

// Gives the whole report on one line. Text that is not valid UTF-8, which boot data can contain,
// has its bad bytes replaced; the default handler would throw instead.
std::string reportJsonText(const nlohmann::json &report) {
  return report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The report with the control characters of its texts escaped; the
// disassembly keeps its lines.
nlohmann::json textSafe(const nlohmann::json &value, bool keepLineFeeds = false) {
  // Only values are escaped; object keys are copied as they are.
  if (value.is_string()) {
    return escapeControls(value.get<std::string>(), keepLineFeeds);
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, member] : value.items()) {
      // The permission to keep line feeds is decided anew for each member by its key and is not
      // passed further down, so only a string directly under this key keeps them.
      out[key] = textSafe(member, key == "published_table_disassembly");
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto &member : value) {
      out.push_back(textSafe(member));
    }
    return out;
  }
  // Numbers, booleans and null pass through with their types unchanged, so the sections can still
  // read them with the same get calls.
  return value;
}

}  // namespace

// Every text of the report, wherever it came from (a stored PlatformLang,
// a board's strings, iasl's output), reaches the terminal with its control
// characters escaped.
std::string reportText(const nlohmann::json &report) {
  // The copy is made once, before any section runs, and the sections are handed only this copy. It
  // is const, so a section cannot add members while printing.
  const nlohmann::json r = textSafe(report);
  std::ostringstream out;
  // Follows the table's order, not the order of collection: the standard Super I/O section was
  // gathered last but prints before the platform faults.
  for (const ReportSection &section : kSections) {
    section.text(r, out);
  }
  return out.str();
}

}  // namespace sim
