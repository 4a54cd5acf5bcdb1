// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "boot_script_report.h"

#include "sim/formats/bytes.h"
#include "sim/formats/wire_formats.h"
#include "sim/services/lock_box_service.h"
#include "sim/services/s3_save_state.h"
#include "sim/services/save_state_table.h"

namespace sim {

namespace {

// Collects what a simulated boot prepared for S3 resume into the JSON report, and renders those
// JSON members as text. The JSON half takes the boot script from its lock box when one was saved
// and otherwise from the table still open in memory, then adds the lock boxes, their messages, the
// platform's save-state table and the replay's result. The text half never touches the boot. It
// reads the members by key and type, so the JSON half has to run first and a renamed or retyped
// member must change in both halves.
const char *lockBoxName(const EFI_GUID &guid) {
  if (sameGuid(guid, kScriptTableLockBox)) {
    return "boot-script table";
  }
  if (sameGuid(guid, kScriptTableCopyLockBox)) {
    return "boot-script table copy";
  }
  if (sameGuid(guid, kScriptTableAddressLockBox)) {
    return "boot-script table address";
  }
  return "";
}

// The data goes into the JSON as hex, which the script decoding in report.cpp parses back into
// bytes. The key "port" carries the record's address field.
nlohmann::json records(const std::vector<ScriptIoWrite> &writes) {
  nlohmann::json list = nlohmann::json::array();
  for (const ScriptIoWrite &write : writes) {
    list.push_back({{"offset", write.offset},
                    {"width", write.width},
                    {"count", write.count},
                    {"port", write.address},
                    {"data", hexBytes(write.data)}});
  }
  return list;
}

}  // namespace

void addBootScriptReport(SimulatedBoot &boot, nlohmann::json &report) {
  Platform &platform = boot.platform();
  LockBoxService &service = platform.lockBox();

  const LockBox *saved = service.find(kScriptTableLockBox);
  // Both members exist from the start, so a null source with an empty list is how a boot without a
  // script reads.
  nlohmann::json script = {{"source", nullptr}, {"records", nlohmann::json::array()}};
  // A saved box wins over memory: the open table is looked at only when no box was found.
  if (saved != nullptr) {
    ParsedScript parsed = parseBootScript(saved->bytes.data(), saved->bytes.size(), ScriptEnd::Required);
    script["source"] = "lock box";
    script["records"] = records(parsed.writes);
    // The writes the parser returned are listed even when it refused the table, and the error is
    // added beside them.
    if (!parsed.ok) {
      script["error"] = parsed.error;
    }
    report["boot_script_hex"] = hexBytes(saved->bytes);
  } else {
    BootScriptView view = viewBootScript(platform);
    // A state whose table base is zero counts as no table, so the source stays null.
    if (view.state && view.state->tableBase != 0) {
      script["source"] = "open table in memory";
      script["records"] = records(view.records);
    }
    // The hex belongs to the lock box's bytes alone, so it is null here even when records were
    // found in the open table.
    report["boot_script_hex"] = nullptr;
  }
  report["boot_script"] = script;

  nlohmann::json boxes = nlohmann::json::array();
  for (const LockBox &box : service.boxes()) {
    boxes.push_back({{"guid", guidToString(box.guid)},
                     {"name", lockBoxName(box.guid)},
                     {"length", box.bytes.size()},
                     {"attributes", box.attributes}});
  }
  report["lock_boxes"] = boxes;

  nlohmann::json messages = nlohmann::json::array();
  for (const LockBoxMessage &message : service.messages()) {
    nlohmann::json entry = {{"command", lockBoxCommandName(message.command)},
                            {"guid", guidToString(message.guid)},
                            {"communicate", statusName(message.communicateStatus)},
                            {"answer", message.answer ? statusName(*message.answer) : "none"}};
    // An entry carries either "attributes" or "offset" and "length", never both; the text tells
    // the two forms apart by whether "length" is there.
    if (message.command == kLockBoxSetAttributes) {
      entry["attributes"] = message.attributes;
    } else {
      entry["offset"] = message.offset;
      entry["length"] = message.length;
    }
    messages.push_back(entry);
  }
  report["lock_box_messages"] = messages;

  // The platform's own writer's table, on a platform that has one.
  report["s3_save_state_hex"] = nullptr;
  // The save-state writer is asked for only on a board that has one; elsewhere the member keeps
  // its null.
  if (platform.board().s3SaveState) {
    report["s3_save_state_hex"] = hexBytes(platform.s3SaveState().table());
  }

  // Without a resume both members are set to null instead of being left out, because the text
  // reads them without asking whether they exist.
  if (const auto &resume = boot.s3()) {
    report["s3_resume"] = {{"match", resume->match}, {"records", resume->records}};
    // "table" is added only where two tables could have been replayed, and its presence makes the
    // text name the one that was.
    if (platform.board().s3SaveState) {
      report["s3_resume"]["table"] = resume->source == S3ResumeResult::Table::SaveState ? "s3_save_state" : "lock_box";
    }
    report["s3_resume_detail"] = {{"replayed", resume->replayed},
                                  {"error", resume->error},
                                  {"left_in_config_mode", resume->leftInConfigMode},
                                  {"differences", resume->differences}};
  } else {
    report["s3_resume"] = nullptr;
    report["s3_resume_detail"] = nullptr;
  }
}

void bootScriptReportText(const nlohmann::json &r, std::ostream &out) {
  // A report this section was never added to prints nothing at all, unlike a boot without a
  // script, which prints "none".
  if (!r.contains("boot_script")) {
    return;
  }
  const nlohmann::json &script = r["boot_script"];
  out << "\nS3 boot script";
  if (script["source"].is_null()) {
    out << ": none\n";
  } else {
    out << " (" << script["source"].get<std::string>() << ", " << script["records"].size() << " I/O writes):\n";
    for (const auto &record : script["records"]) {
      // The low two bits of the width give the access size as 8 shifted left: width 0 prints out8,
      // 1 prints out16 and 2 prints out32.
      out << "  " << hexValue(record["offset"].get<uint32_t>(), 4) << "  out"
          << (8u << (record["width"].get<uint32_t>() & 3)) << " " << hexValue(record["port"].get<uint64_t>(), 4)
          << " = " << record["data"].get<std::string>() << "\n";
    }
    if (script.contains("error")) {
      out << "  table refused: " << script["error"].get<std::string>() << "\n";
    }
  }
  out << "\nLock boxes:\n";
  if (r["lock_boxes"].empty()) {
    out << "  none\n";
  }
  for (const auto &box : r["lock_boxes"]) {
    out << "  " << box["guid"].get<std::string>() << " " << box["name"].get<std::string>() << ", "
        << box["length"].get<uint64_t>() << " bytes, attributes " << box["attributes"].get<uint64_t>() << "\n";
  }
  out << "\nLock-box messages:\n";
  if (r["lock_box_messages"].empty()) {
    out << "  none\n";
  }
  for (const auto &message : r["lock_box_messages"]) {
    out << "  " << message["command"].get<std::string>() << " " << message["guid"].get<std::string>();
    if (message.contains("length")) {
      out << " offset " << message["offset"].get<uint64_t>() << " length " << message["length"].get<uint64_t>();
    } else {
      out << " attributes " << message["attributes"].get<uint64_t>();
    }
    out << " -> " << message["answer"].get<std::string>() << "\n";
  }
  if (r.contains("s3_save_state_hex") && !r["s3_save_state_hex"].is_null()) {
    // The JSON holds this table only as hex, so it is turned back into bytes and parsed here to
    // list its records.
    std::vector<uint8_t> bytes;
    parseHexBytes(r["s3_save_state_hex"].get<std::string>(), &bytes);
    ParsedSaveStateTable table = parseSaveStateTable(bytes.data(), bytes.size());
    out << "\nS3 save-state table of the platform (" << table.records.size() << " records, " << bytes.size()
        << " bytes):\n";
    for (const SaveStateRecord &record : table.records) {
      out << "  " << hexValue(record.offset, 4);
      // Only I/O writes are spelled out with their data; a record with another opcode shows just
      // the opcode and address.
      if (record.opcode == kSaveStateIoWrite) {
        out << "  out" << (8u << (record.width & 3)) << " " << hexValue(record.address, 4) << " = "
            << hexBytes(record.data) << "\n";
      } else {
        out << "  opcode " << hexValue(record.opcode, 4) << " " << hexValue(record.address) << "\n";
      }
    }
    // The refusal comes after the records the parser returned, so the reader sees how far it got.
    if (!table.ok) {
      out << "  table refused: " << table.error << "\n";
    }
  }
  out << "\nS3 resume: ";
  if (!r["s3_resume"].is_null() && r["s3_resume"].contains("table")) {
    out << "(the platform's " << (r["s3_resume"]["table"] == "s3_save_state" ? "save-state" : "lock-box") << " table) ";
  }
  if (r["s3_resume"].is_null()) {
    out << "not run\n";
    return;
  }
  const nlohmann::json &detail = r["s3_resume_detail"];
  // A resume that replayed nothing has no comparison to show, so only its error is printed and the
  // match is not looked at.
  if (!detail["replayed"].get<bool>()) {
    out << "no replay: " << detail["error"].get<std::string>() << "\n";
    return;
  }
  out << r["s3_resume"]["records"].get<size_t>() << " records replayed onto the chip at power-on; register file "
      << (r["s3_resume"]["match"].get<bool>() ? "matches" : "differs from") << " the one at suspend\n";
  for (const auto &difference : detail["differences"]) {
    out << "  " << difference.get<std::string>() << "\n";
  }
}

}  // namespace sim
