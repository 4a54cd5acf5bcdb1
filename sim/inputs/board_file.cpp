// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "board_file.h"

#include <algorithm>
#include <iterator>

#include "file_io.h"

namespace sim {

namespace {

constexpr uint8_t kDevice = 0x00;
constexpr uint8_t kComMode = 0x02;
constexpr uint8_t kDosName = 0x03;
constexpr uint8_t kStandardSio = 0x10;
constexpr uint8_t kStandardSioSize = 6;
constexpr uint8_t kEnd = 0xFF;
constexpr size_t kNameSize = 10;
constexpr uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// Accepts an integer from 0 to 255, or a string listed in names, compared exactly with case.
// Booleans and fractions are refused, 1.0 included, since neither is an integer in JSON terms
// here. An empty names list leaves numbers as the one accepted form. *out is written only on
// success, so a caller's initial value survives a refusal.
bool byteOf(const nlohmann::json &value, const std::vector<std::pair<const char *, uint8_t>> &names, uint8_t *out) {
  if (value.is_number_integer() && value.get<int64_t>() >= 0 && value.get<int64_t>() <= 0xFF) {
    *out = static_cast<uint8_t>(value.get<int64_t>());
    return true;
  }
  if (value.is_string()) {
    for (const auto &[name, code] : names) {
      if (value.get<std::string>() == name) {
        *out = code;
        return true;
      }
    }
  }
  return false;
}

// Appends one record as a kind byte, a length byte and a payload, where the length counts the two
// leading bytes too. A false return can leave part of a raw record in *bytes; boardTableFromJson
// then drops the whole table.
bool appendRecord(const nlohmann::json &record, std::vector<uint8_t> *bytes, std::string *error) {
  if (!record.is_object() || record.size() != 1) {
    *error = "each record is an object with one key: com_mode, dos_name, standard_sio or raw";
    return false;
  }
  auto entry = record.begin();
  const std::string kind = entry.key();
  const nlohmann::json &value = entry.value();
  if (kind == "com_mode") {
    uint8_t selectable = 0;
    uint8_t comType = 0;
    // The object check must come first, because value() throws on anything but an object. An empty
    // object takes both defaults and gives 02 04 01 00.
    if (!value.is_object() || !byteOf(value.value("selectable", nlohmann::json(1)), {}, &selectable) ||
        !byteOf(value.value("default", nlohmann::json(0)), {{"rs232", 0}, {"rs485", 1}}, &comType)) {
      *error = "com_mode needs \"selectable\" (a byte) and \"default\" (\"rs232\", \"rs485\" or a byte)";
      return false;
    }
    bytes->insert(bytes->end(), {kComMode, 4, selectable, comType});
    return true;
  }
  if (kind == "dos_name") {
    if (!value.is_null() && (!value.is_string() || value.get<std::string>().size() > kNameSize)) {
      *error = "dos_name is a text of at most ten characters, or null";
      return false;
    }
    // The length is 13 whether a name is given or not: kind, length, presence flag and ten name
    // bytes. Null therefore writes flag 0 and ten zeros, while an empty string writes flag 1 and
    // the same zeros.
    bytes->insert(bytes->end(),
                  {kDosName, static_cast<uint8_t>(3 + kNameSize), value.is_null() ? uint8_t{0} : uint8_t{1}});
    std::string name = value.is_null() ? "" : value.get<std::string>();
    // Pads to the fixed width, so "COM1" is followed by six zero bytes. A name of exactly ten
    // bytes fills the field and has no terminator.
    name.resize(kNameSize, '\0');
    bytes->insert(bytes->end(), name.begin(), name.end());
    return true;
  }
  if (kind == "standard_sio") {
    uint8_t publish = 1;
    uint8_t location[3] = {};
    // The order of these tests matters: contains() guards the lookup of "bridge" in a const
    // object, which must not be done for an absent key, and the size test guards the indexing in
    // the loop below.
    bool ok = value.is_object() && value.contains("bridge") && value["bridge"].is_array() &&
              value["bridge"].size() == 3 && byteOf(value.value("publish", nlohmann::json(1)), {}, &publish);
    for (size_t i = 0; ok && i < 3; i++) {
      ok = byteOf(value["bridge"][i], {}, &location[i]);
    }
    // A PCI device number has five bits and a function number three, hence the limits 31 and 7.
    // The bus may be any byte, which byteOf has already ensured.
    if (!ok || location[1] > 31 || location[2] > 7) {
      *error =
          "standard_sio needs \"bridge\": [bus, device (0 to 31), function (0 to 7)] and may give a "
          "\"publish\" byte";
      return false;
    }
    // With bridge [0, 31, 0] and no publish key this appends 10 06 01 00 1F 00. standardSioBridge
    // reads the same offsets back.
    bytes->insert(bytes->end(), {kStandardSio, kStandardSioSize, publish, location[0], location[1], location[2]});
    return true;
  }
  if (kind == "raw") {
    if (!value.is_array()) {
      *error = "raw is an array of bytes";
      return false;
    }
    // No kind or length is added here, so the array has to carry its own. An empty array is
    // accepted and appends nothing.
    for (const auto &item : value) {
      uint8_t byte = 0;
      if (!byteOf(item, {}, &byte)) {
        *error = "raw is an array of bytes";
        return false;
      }
      bytes->push_back(byte);
    }
    return true;
  }
  *error = "unknown record kind \"" + kind + "\"";
  return false;
}

}  // namespace

// Writes each device as a four-byte block followed directly by its records, in the order of the
// JSON arrays; a record belongs to a device by position alone. One uart without records and with
// the default end gives 00 04 01 00 FF. An empty devices array gives just FF, or no bytes at all
// when end is false.
std::optional<std::vector<uint8_t>> boardTableFromJson(const nlohmann::json &description, std::string *error) {
  if (!description.is_object() || !description.contains("devices") || !description["devices"].is_array()) {
    *error = "a board description is an object with a \"devices\" array";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  for (const auto &device : description["devices"]) {
    uint8_t type = 0;
    uint8_t instance = 0;
    if (!device.is_object() || !device.contains("type") ||
        !byteOf(device["type"], {{"uart", 0x01}, {"lpt", 0x03}}, &type) ||
        !byteOf(device.value("instance", nlohmann::json(0)), {}, &instance)) {
      *error = "each device needs \"type\" (\"uart\", \"lpt\" or a byte) and an \"instance\" byte";
      return std::nullopt;
    }
    bytes.insert(bytes.end(), {kDevice, 4, type, instance});
    const nlohmann::json records = device.value("records", nlohmann::json::array());
    if (!records.is_array()) {
      *error = "\"records\" is an array";
      return std::nullopt;
    }
    for (const auto &record : records) {
      if (!appendRecord(record, &bytes, error)) {
        return std::nullopt;
      }
    }
  }
  const nlohmann::json end = description.value("end", nlohmann::json(true));
  if (!end.is_boolean()) {
    *error = "\"end\" is true or false";
    return std::nullopt;
  }
  if (end.get<bool>()) {
    bytes.push_back(kEnd);
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> loadBoardFile(const std::string &path, std::string *error) {
  std::string why;
  auto read = readInputFile(path, &why);
  if (!read) {
    *error = "board file " + why;
    return std::nullopt;
  }
  // Refers to the vector inside read, so read has to outlive every use of bytes.
  const std::vector<uint8_t> &bytes = *read;
  if (bytes.empty()) {
    *error = "board file " + path + " is empty";
    return std::nullopt;
  }
  // Editors may start a UTF-8 text with a byte-order mark.
  size_t first = 0;
  // The size test keeps the comparison from reading past the end of a file shorter than three
  // bytes.
  if (bytes.size() >= sizeof kUtf8Bom && std::equal(std::begin(kUtf8Bom), std::end(kUtf8Bom), bytes.begin())) {
    first = sizeof kUtf8Bom;
  }
  while (first < bytes.size() &&
         (bytes[first] == ' ' || bytes[first] == '\t' || bytes[first] == '\n' || bytes[first] == '\r')) {
    first++;
  }
  // A file that begins as JSON does but not as an object is a mistaken
  // description, not a table whose first record has kind 0x5B or 0x22.
  if (first < bytes.size() && (bytes[first] == '[' || bytes[first] == '"')) {
    *error = "board file " + path + ": a board description is a JSON object with a \"devices\" array";
    return std::nullopt;
  }
  // A raw table is returned exactly as read: the mark and blanks skipped above only served to find
  // the first character and stay in the result. A file of nothing but blanks also counts as raw.
  if (first == bytes.size() || bytes[first] != '{') {
    return bytes;
  }
  // The final false turns exceptions off, so bad syntax comes back as a discarded value, tested
  // next. Parsing starts at the brace, past any mark.
  nlohmann::json description = nlohmann::json::parse(bytes.begin() + first, bytes.end(), nullptr, false);
  if (description.is_discarded()) {
    *error = "board file " + path + " is not valid JSON";
    return std::nullopt;
  }
  auto table = boardTableFromJson(description, &why);
  if (!table) {
    *error = "board file " + path + ": " + why;
  }
  return table;
}

// Splits each byte into two hex digits, high half first, so 0x1F becomes "0x1F" and small values
// keep their leading zero. An empty table gives "{}".
std::string pcdInitializer(const std::vector<uint8_t> &table) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "{";
  for (size_t i = 0; i < table.size(); i++) {
    text += i == 0 ? "0x" : ", 0x";
    text += kDigits[table[i] >> 4];
    text += kDigits[table[i] & 0xF];
  }
  return text + "}";
}

std::optional<PciLocation> standardSioBridge(const std::vector<uint8_t> &table) {
  // Steps from record to record by the length byte. The walk stops when fewer than two bytes
  // remain, at the end record, or at a length below 2, which could not be a whole header and, at
  // 0, would loop for ever. For 00 04 01 00 10 06 01 00 1F 00 FF it goes from offset 0 to 4 and
  // returns bus 0, device 31, function 0.
  for (size_t at = 0; at + 2 <= table.size() && table[at] != kEnd && table[at + 1] >= 2; at += table[at + 1]) {
    // A longer record is accepted and its extra bytes ignored, but the six bytes read here must
    // lie inside the table even if the length claims more. A record with another flag value is
    // passed over and the search goes on.
    if (table[at] == kStandardSio && table[at + 1] >= kStandardSioSize && at + kStandardSioSize <= table.size() &&
        table[at + 2] == 1) {
      return PciLocation{table[at + 3], table[at + 4], table[at + 5]};
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> defaultToolBoard(uint8_t comType) {
  std::vector<uint8_t> bytes = {kDevice, 4, 0x01, 0, kComMode, 4, 1, comType, kDosName, 3 + kNameSize, 1};
  // The elements not listed are zero, which pads the name as appendRecord does. The finished table
  // has 22 bytes: 4 + 4 + 13 + 1.
  const char name[kNameSize] = {'C', 'O', 'M', '1'};
  bytes.insert(bytes.end(), name, name + kNameSize);
  bytes.push_back(kEnd);
  return bytes;
}

}  // namespace sim
