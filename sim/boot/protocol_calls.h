// SPDX-License-Identifier: BSD-2-Clause-Patent
// Calls of the driver's two protocols after initialization, made the way a
// consumer driver makes them: find the protocol with LocateProtocol, call
// its operation, and note what it returned, which port accesses it made
// and which entries it added to the S3 boot script.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/formats/boot_script_view.h"
#include "sim/platform.h"

namespace sim {

enum class DeviceProtocol { Serial, Watchdog };

struct ProtocolCall {
  DeviceProtocol protocol = DeviceProtocol::Serial;
  std::string text;       // as given, e.g. "set-resources=0x2F8,3"
  std::string operation;  // e.g. "set-resources"
  std::vector<uint64_t> args;
};

// The I/O writes of the DXE writer's table as it stands, open or closed.
std::vector<ScriptIoWrite> dxeScriptWrites(const Platform &platform);
// The table's length in use (0 while there is none), and the I/O writes
// past an earlier such length: those appended since, parsed alone.
uint32_t dxeScriptLength(const Platform &platform);
std::vector<ScriptIoWrite> dxeScriptWritesFrom(const Platform &platform, uint32_t from);

// Parses "operation" or "operation=A[,B]". Serial operations: unsupported,
// get-resource-info, set-resources=BASE,IRQ, set-enable=N, read-resources.
// Watchdog operations: set-activation=V, set-f0-bit3=N, write-f1=V,
// write-register=REG,V, get-context. Returns an error message on failure.
std::optional<std::string> parseProtocolCall(DeviceProtocol protocol, const std::string &text, ProtocolCall *call);

// Runs one call as platform code and reports it as a JSON object:
// protocol, call, status, result, port_trace, boot_script_added.
nlohmann::json runProtocolCall(Platform &platform, const ProtocolCall &call);
nlohmann::json runProtocolCalls(Platform &platform, const std::vector<ProtocolCall> &calls);

}  // namespace sim
