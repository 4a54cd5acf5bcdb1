// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "setup_variable_view.h"

#include <algorithm>
#include <sstream>

#include "bytes.h"
#include "wire_formats.h"

namespace sim {

// Decodes a stored setup variable into JSON fields and renders those fields as report lines.
// Decoding works on a copy that is zero-filled up to the full layout, so each fixed offset can be
// read however short the input is; bytes beyond the layout are ignored. The reported size is that
// of the stored data, not of the padded copy, and the text function relies on it to tell the two
// cases apart.
nlohmann::json setupVariableFields(const std::vector<uint8_t> &data) {
  std::vector<uint8_t> bytes(data);
  bytes.resize(std::max(bytes.size(), kSetupVariableSize), 0);
  nlohmann::json records = nlohmann::json::array();
  for (size_t i = 0; i < kSetupRecordCount; i++) {
    const uint8_t *record = bytes.data() + i * kSetupRecordSize;
    records.push_back({{"type", record[kSetupRecordType]},
                       {"instance", record[kSetupRecordInstance]},
                       {"mode", record[kSetupRecordMode]},
                       {"base_address", le16(record + kSetupRecordBaseAddress)},
                       {"counter", record[kSetupRecordCounter]},
                       {"irq", record[kSetupRecordIrq]}});
  }
  nlohmann::json comType = nlohmann::json::array();
  for (size_t i = 0; i < kSetupComTypeCount; i++) {
    comType.push_back(bytes[kSetupComType + i]);
  }
  return {
      {"size", data.size()}, {"records", records}, {"device_count", bytes[kSetupDeviceCount]}, {"com_type", comType}};
}

// Expects the object built by setupVariableFields: the keys are looked up without a check that
// they exist.
std::string setupVariableText(const nlohmann::json &fields, const std::string &indent) {
  std::ostringstream out;
  size_t size = fields["size"].get<size_t>();
  out << indent << size << " bytes";
  // A 60-byte variable, for example, is noted as read as 67, so its device count and COM types are
  // shown as zeros that were not stored.
  if (size < kSetupVariableSize) {
    out << " (read as " << kSetupVariableSize << ", zero past the end)";
  } else if (size > kSetupVariableSize) {
    out << " (longer than the " << kSetupVariableSize << "-byte layout; the first " << kSetupVariableSize << " shown)";
  }
  out << "\n";
  for (size_t i = 0; i < fields["records"].size(); i++) {
    const nlohmann::json &record = fields["records"][i];
    out << indent << "Records[" << i << "]: type " << hexValue(record["type"].get<uint8_t>(), 2) << ", instance "
        << record["instance"].get<int>() << ", mode " << record["mode"].get<int>() << ", base "
        << hexValue(record["base_address"].get<uint16_t>(), 4) << ", counter " << record["counter"].get<int>()
        << ", irq " << record["irq"].get<int>() << "\n";
  }
  out << indent << "DeviceCount: " << fields["device_count"].get<int>() << "\n" << indent << "ComType:";
  for (const auto &type : fields["com_type"]) {
    // Values other than 0 and 1 are shown as raw hex, so 2 prints as 0x02.
    out << " " << (type.get<int>() == 0 ? "RS232" : type.get<int>() == 1 ? "RS485" : hexValue(type.get<int>(), 2));
  }
  out << "\n";
  return out.str();
}

}  // namespace sim
