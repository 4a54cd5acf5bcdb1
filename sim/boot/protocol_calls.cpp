// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "protocol_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "devices/sio_protocols.h"
#include "sim/formats/boot_script_view.h"
#include "sim/formats/bytes.h"
#include "sim/hardware/io_bus.h"

namespace sim {

namespace {

struct OperationSpec {
  DeviceProtocol protocol;
  const char *name;
  size_t argCount;
  uint64_t maxArg[2];
};

const OperationSpec kOperations[] = {
    {DeviceProtocol::Serial, "unsupported", 0, {0, 0}},
    {DeviceProtocol::Serial, "get-resource-info", 0, {0, 0}},
    {DeviceProtocol::Serial, "set-resources", 2, {0xFFFF, 0xFF}},
    {DeviceProtocol::Serial, "set-enable", 1, {0xFF, 0}},
    {DeviceProtocol::Serial, "read-resources", 0, {0, 0}},
    {DeviceProtocol::Watchdog, "set-activation", 1, {0xFF, 0}},
    {DeviceProtocol::Watchdog, "set-f0-bit3", 1, {0xFF, 0}},
    {DeviceProtocol::Watchdog, "write-f1", 1, {0xFFFF, 0}},
    {DeviceProtocol::Watchdog, "write-register", 2, {0xFF, 0xFF}},
    {DeviceProtocol::Watchdog, "get-context", 0, {0, 0}},
};

bool parseNumber(const std::string &text, uint64_t max, uint64_t *value) {
  if (text.empty() || text[0] == '-') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || parsed > max) {
    return false;
  }
  *value = parsed;
  return true;
}

// "out8 0x004E = 0x77": one I/O-write record as people read it.
std::string describeRecord(const ScriptIoWrite &record) {
  std::string line = "out" + std::to_string(8u << (record.width & 3)) + " " + hexValue(record.address, 4) + " =";
  for (uint8_t byte : record.data) {
    line += " " + hexValue(byte, 2);
  }
  return line;
}

const char *protocolName(DeviceProtocol protocol) { return protocol == DeviceProtocol::Serial ? "serial" : "watchdog"; }

nlohmann::json resourceJson(const SIO_RESOURCE_INFO *info) {
  if (info == nullptr) {
    return nullptr;
  }
  return {{"base_address", info->BaseAddress}, {"irq", info->Irq}, {"state", info->State}};
}

EFI_STATUS callSerial(const SIO_SERIAL_DEVICE_PROTOCOL *serial, const ProtocolCall &call, nlohmann::json *result) {
  const std::string &op = call.operation;
  if (op == "unsupported") {
    return serial->Unsupported();
  }
  if (op == "get-resource-info") {
    SIO_RESOURCE_INFO *info = nullptr;
    UINT32 instance = 0;
    EFI_STATUS status = serial->GetResourceInfo(&info, &instance);
    *result = resourceJson(info);
    (*result)["instance"] = instance;
    return status;
  }
  if (op == "set-resources") {
    SIO_RESOURCE_INFO resources = {static_cast<UINT16>(call.args[0]), static_cast<UINT8>(call.args[1]), 0};
    return serial->SetResources(&resources);
  }
  if (op == "set-enable") {
    return serial->SetEnable(static_cast<UINT8>(call.args[0]));
  }
  SIO_RESOURCE_INFO *info = nullptr;
  EFI_STATUS status = serial->ReadResources(&info);
  *result = resourceJson(info);
  return status;
}

EFI_STATUS callWatchdog(const SIO_WATCHDOG_PROTOCOL *watchdog, const ProtocolCall &call, nlohmann::json *result) {
  const std::string &op = call.operation;
  if (op == "set-activation") {
    return watchdog->SetActivation(static_cast<UINT8>(call.args[0]));
  }
  if (op == "set-f0-bit3") {
    return watchdog->SetF0Bit3(static_cast<UINT8>(call.args[0]));
  }
  if (op == "write-f1") {
    return watchdog->WriteF1(static_cast<UINT16>(call.args[0]));
  }
  if (op == "write-register") {
    return watchdog->WriteRegister(static_cast<UINT8>(call.args[0]), static_cast<UINT8>(call.args[1]));
  }
  VOID *context = reinterpret_cast<VOID *>(1);
  EFI_STATUS status = watchdog->GetContext(&context);
  *result = {{"context", context == nullptr ? nlohmann::json(nullptr) : nlohmann::json("non-null")}};
  return status;
}

}  // namespace

std::vector<ScriptIoWrite> dxeScriptWritesFrom(const Platform &platform, uint32_t from) {
  std::optional<ScriptStateView> state = dxeScriptState(platform);
  if (!state || state->tableBase == 0) {
    return {};
  }
  return parseScriptRecordsFrom(platform, *state, from).writes;
}

uint32_t dxeScriptLength(const Platform &platform) {
  std::optional<ScriptStateView> state = dxeScriptState(platform);
  return state && state->tableBase != 0 ? state->tableLength : 0;
}

std::vector<ScriptIoWrite> dxeScriptWrites(const Platform &platform) { return dxeScriptWritesFrom(platform, 0); }

std::optional<std::string> parseProtocolCall(DeviceProtocol protocol, const std::string &text, ProtocolCall *call) {
  size_t equals = text.find('=');
  std::string name = text.substr(0, equals);
  const OperationSpec *spec = nullptr;
  for (const OperationSpec &candidate : kOperations) {
    if (candidate.protocol == protocol && name == candidate.name) {
      spec = &candidate;
    }
  }
  if (spec == nullptr) {
    return std::string("unknown ") + protocolName(protocol) + " operation \"" + name + "\"";
  }
  std::vector<uint64_t> args;
  if (equals != std::string::npos) {
    std::string rest = text.substr(equals + 1);
    size_t start = 0;
    for (;;) {
      size_t comma = rest.find(',', start);
      std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      uint64_t value = 0;
      size_t index = args.size();
      if (index >= spec->argCount || !parseNumber(item, spec->maxArg[index], &value)) {
        return "bad arguments in \"" + text + "\"";
      }
      args.push_back(value);
      if (comma == std::string::npos) {
        break;
      }
      start = comma + 1;
    }
  }
  if (args.size() != spec->argCount) {
    return "\"" + name + "\" takes " + std::to_string(spec->argCount) + " argument(s)";
  }
  call->protocol = protocol;
  call->text = text;
  call->operation = name;
  call->args = std::move(args);
  return std::nullopt;
}

nlohmann::json runProtocolCall(Platform &platform, const ProtocolCall &call) {
  nlohmann::json report = {{"protocol", protocolName(call.protocol)}, {"call", call.text}, {"result", nullptr}};
  size_t traceBefore = platform.bus().trace().size();
  // Only the records past the table's length before the call are read
  // after it, so a long series of calls costs what each one added.
  uint32_t scriptBefore = dxeScriptLength(platform);

  const EFI_GUID &guid =
      call.protocol == DeviceProtocol::Serial ? gSioSerialDeviceProtocolGuid : gSioWatchdogProtocolGuid;
  EFI_STATUS status = platform.asImage(0, [&] {
    void *interface = nullptr;
    EFI_STATUS located = platform.locateProtocol(guid, nullptr, &interface);
    if (EFI_ERROR(located)) {
      report["note"] = "protocol not installed";
      return located;
    }
    nlohmann::json result;
    EFI_STATUS called = call.protocol == DeviceProtocol::Serial
                            ? callSerial(static_cast<const SIO_SERIAL_DEVICE_PROTOCOL *>(interface), call, &result)
                            : callWatchdog(static_cast<const SIO_WATCHDOG_PROTOCOL *>(interface), call, &result);
    report["result"] = result;
    return called;
  });
  report["status"] = statusName(status);

  nlohmann::json trace = nlohmann::json::array();
  const auto &all = platform.bus().trace();
  for (size_t i = traceBefore; i < all.size(); i++) {
    trace.push_back({all[i].isWrite ? "out" : "in", all[i].port, all[i].value});
  }
  report["port_trace"] = trace;

  nlohmann::json added = nlohmann::json::array();
  for (const ScriptIoWrite &record : dxeScriptWritesFrom(platform, scriptBefore)) {
    added.push_back(describeRecord(record));
  }
  report["boot_script_added"] = added;
  return report;
}

nlohmann::json runProtocolCalls(Platform &platform, const std::vector<ProtocolCall> &calls) {
  nlohmann::json reports = nlohmann::json::array();
  for (const ProtocolCall &call : calls) {
    reports.push_back(runProtocolCall(platform, call));
  }
  return reports;
}

}  // namespace sim
