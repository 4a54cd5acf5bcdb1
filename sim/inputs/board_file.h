// SPDX-License-Identifier: BSD-2-Clause-Patent
// Board resource tables for the emulator: read from a file that holds
// either the raw bytes or a JSON description of device blocks, and the
// default board of marlowbeck-sim.
//
// JSON form (every key but "devices" optional):
//   {"devices": [
//     {"type": "uart", "instance": 0,
//      "records": [
//        {"com_mode": {"selectable": 1, "default": "rs485"}},
//        {"dos_name": "COM1"},
//        {"dos_name": null},
//        {"standard_sio": {"bridge": [0, 31, 0]}},
//        {"raw": [4, 4, 0, 0]}]}],
//    "end": true}
// "type" is "uart", "lpt" or a number; a COM-mode default is "rs232",
// "rs485" or a number; a DOS name is up to ten characters (padded with
// zeros), null writes a record whose presence flag is 0; "standard_sio"
// asks for a standard Super I/O child of the LPC bridge at PCI bus, device
// and function (its "publish" flag, 1 unless given, is byte 2); "raw" appends the
// bytes as they stand. "end": false leaves the end record out.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/board_config.h"

namespace sim {

// Turns the JSON description into the table's bytes; on failure returns
// nothing and sets *error.
// The table as the initializer of a pointer PCD in a platform description
// file: {0x00, 0x04, 0x01, 0x00, 0xFF}.
std::string pcdInitializer(const std::vector<uint8_t> &table);

std::optional<std::vector<uint8_t>> boardTableFromJson(const nlohmann::json &description, std::string *error);

// Reads a board file: JSON when its first non-blank character (after a
// UTF-8 byte-order mark, if there is one) is '{', raw bytes otherwise.
std::optional<std::vector<uint8_t>> loadBoardFile(const std::string &path, std::string *error);

// The LPC bridge that the first standard Super I/O record with flag 1
// names, as the board's PCI I/O handle should sit; nothing without one.
std::optional<PciLocation> standardSioBridge(const std::vector<uint8_t> &table);

// The tool's default board: UART 0 with a selectable COM mode whose default
// is comType (0 RS232, 1 RS485), and the DOS name "COM1".
std::vector<uint8_t> defaultToolBoard(uint8_t comType);

}  // namespace sim
