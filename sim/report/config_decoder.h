// SPDX-License-Identifier: BSD-2-Clause-Patent
// Reads a sequence of port accesses as the F81216A's configuration
// protocol and says what each step means: the keys that enter and leave
// configuration mode, chip-ID reads with the chip they name, logical-device
// selects with the device's name, and register writes with the register's
// name and meaning, grouped under the logical device they went to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct PortStep {
  bool isWrite;
  uint16_t port;
  uint8_t value;
};

// One line per step, indented under the logical device selected; accesses
// to ports other than a configuration index port and its data port are
// passed over. A step whose data write is not preceded by an index write
// is shown as it is.
std::vector<std::string> decodeConfigAccesses(const std::vector<PortStep> &steps);

}  // namespace sim
