// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup variable decoded field by field, as the emulated firmware reads
// its 67-byte layout: five 12-byte records (four serial ports, then the
// watchdog's), the device count and six COM types. The layout is written
// out here, apart from the driver's definition of it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {

constexpr size_t kSetupRecordCount = 5;
constexpr size_t kSetupRecordSize = 12;
constexpr size_t kSetupRecordType = 3;         // u8: the device-table row's type, 0 for none
constexpr size_t kSetupRecordInstance = 4;     // u8
constexpr size_t kSetupRecordMode = 5;         // u8: 0 disable, 1 enable, 2 auto; watchdog: enable
constexpr size_t kSetupRecordBaseAddress = 6;  // u16
constexpr size_t kSetupRecordCounter = 8;      // u8: watchdog time-out count
constexpr size_t kSetupRecordIrq = 10;         // u8: watchdog: count mode
constexpr size_t kSetupDeviceCount = 60;       // u8
constexpr size_t kSetupComType = 61;           // u8[6]: 0 RS232, 1 RS485
constexpr size_t kSetupComTypeCount = 6;

// The fields of a stored variable: records (type, instance, mode,
// base_address, counter, irq), device_count and com_type. A variable
// shorter than the layout reads as zero past its end, as the driver reads
// it; "size" gives the stored length.
nlohmann::json setupVariableFields(const std::vector<uint8_t> &data);
// The same as lines of the text report, each indented by `indent`.
std::string setupVariableText(const nlohmann::json &fields, const std::string &indent);

}  // namespace sim
