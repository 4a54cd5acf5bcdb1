// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "config_access_calls.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/uefi/uefi_ifr.h"
#include "sim/firmware/firmware_tables.h"
#include "sim/formats/wire_formats.h"
#include "sim/hii/config_text.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_wire.h"

namespace sim {

namespace {

constexpr char kHeaderPlaceholder[] = "{header}";

bool parseNumber(const std::string &text, uint64_t max, uint64_t *value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return false;
  }
  errno = 0;
  char *end = nullptr;
  // Base 10 unless "0x": a leading zero does not make a number octal.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  unsigned long long parsed = std::strtoull(hex ? text.c_str() + 2 : text.c_str(), &end, hex ? 16 : 10);
  if (errno != 0 || *end != 0 || parsed > max || (hex && !std::isxdigit(static_cast<unsigned char>(text[2])))) {
    return false;
  }
  *value = parsed;
  return true;
}

// The command line's UTF-8 as UCS-2; a sequence that is not UTF-8 of the
// basic plane becomes U+FFFD.
std::u16string ucs2Of(const std::string &text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<uint8_t>(text[i]);
    size_t extra = byte < 0x80 ? 0 : (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : 3;
    uint32_t code = extra == 0 ? byte : byte & (0x3F >> extra);
    bool ok = extra < 3 && i + extra < text.size();
    for (size_t k = 1; ok && k <= extra; k++) {
      auto next = static_cast<uint8_t>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    out.push_back(ok && code >= (extra == 1   ? 0x80u
                                 : extra == 2 ? 0x800u
                                              : 0u)
                      ? static_cast<char16_t>(code)
                      : u'\uFFFD');
    i += ok ? extra + 1 : 1;
  }
  return out;
}

// "{header}" replaced by the header; left as written when there is none.
std::u16string expandHeader(const std::string &text, const std::u16string &header) {
  if (header.empty()) {
    return ucs2Of(text);
  }
  std::u16string out;
  size_t at = 0;
  for (size_t found; (found = text.find(kHeaderPlaceholder, at)) != std::string::npos;) {
    out += ucs2Of(text.substr(at, found - at)) + header;
    at = found + std::strlen(kHeaderPlaceholder);
  }
  return out + ucs2Of(text.substr(at));
}

const EFI_HII_CONFIG_ACCESS_PROTOCOL *accessOf(Platform &platform, EFI_HANDLE handle) {
  void *interface = nullptr;
  if (handle == nullptr ||
      EFI_ERROR(platform.protocols().handleProtocol(handle, kHiiConfigAccessProtocolGuid, &interface))) {
    return nullptr;
  }
  return static_cast<const EFI_HII_CONFIG_ACCESS_PROTOCOL *>(interface);
}

std::optional<std::vector<uint8_t>> pathOf(Platform &platform, EFI_HANDLE handle) {
  void *path = nullptr;
  if (EFI_ERROR(platform.protocols().handleProtocol(handle, gEfiDevicePathProtocolGuid, &path))) {
    return std::nullopt;
  }
  return devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(path));
}

// A string in the platform's pool, as a browser hands its own over.
CHAR16 *poolString(Platform &platform, const std::u16string &text) {
  void *buffer = nullptr;
  if (EFI_ERROR(platform.memory().allocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), 0, &buffer))) {
    throw std::runtime_error("the platform's pool cannot hold a configuration text");
  }
  auto *string = static_cast<CHAR16 *>(buffer);
  std::memcpy(string, text.data(), text.size() * sizeof(CHAR16));
  string[text.size()] = 0;
  return string;
}

// Where Progress was left, in characters from the start of the string
// passed; null when it was left null or outside the string.
nlohmann::json progressIndex(const CHAR16 *progress, const CHAR16 *string, size_t length, nlohmann::json *report) {
  if (progress == nullptr) {
    return nullptr;
  }
  if (string == nullptr || progress < string || progress > string + length) {
    (*report)["note"] = "Progress left outside the string passed";
    return nullptr;
  }
  return static_cast<uint64_t>(progress - string);
}

nlohmann::json runOne(Platform &platform, const EFI_HII_CONFIG_ACCESS_PROTOCOL *access, const std::u16string &header,
                      const ConfigAccessCall &call) {
  static const char *const kNames[] = {"ExtractConfig", "RouteConfig", "Callback"};
  nlohmann::json report = {
      {"call", kNames[static_cast<int>(call.op)]}, {"input", nullptr}, {"progress", nullptr}, {"results", nullptr}};
  std::optional<std::u16string> text;
  if (call.config) {
    text = expandHeader(*call.config, header);
    report["input"] = configUtf8(*text);
  } else if (call.op == ConfigAccessOp::Callback) {
    report["input"] = call.text.substr(call.text.find('=') + 1);
  }
  if (access == nullptr) {
    report["status"] = statusName(EFI_NOT_FOUND);
    report["note"] = "no setup handle";
    return report;
  }
  EFI_STATUS status = platform.asImage(0, [&] {
    CHAR16 *string = text ? poolString(platform, *text) : nullptr;
    size_t length = text ? text->size() : 0;
    const CHAR16 *progress = nullptr;
    EFI_STATUS result = EFI_SUCCESS;
    if (call.op == ConfigAccessOp::Extract) {
      EFI_STRING results = nullptr;
      result = access->ExtractConfig(access, string, &progress, &results);
      if (results != nullptr) {
        report["results"] = configUtf8(configTextOf(results));
        EFI_STATUS freed = platform.systemTable()->BootServices->FreePool(results);
        if (EFI_ERROR(freed)) {
          report["note"] = "FreePool of the results: " + statusName(freed);
        }
      }
    } else if (call.op == ConfigAccessOp::Route) {
      result = access->RouteConfig(access, string, &progress);
    } else {
      EFI_IFR_TYPE_VALUE value;
      std::memset(&value, 0, sizeof value);
      EFI_BROWSER_ACTION_REQUEST request = 0;
      result = access->Callback(access, static_cast<EFI_BROWSER_ACTION>(call.action),
                                static_cast<EFI_QUESTION_ID>(call.question), 0, call.nullValue ? nullptr : &value,
                                call.nullRequest ? nullptr : &request);
      report["action_request"] = call.nullRequest ? nlohmann::json(nullptr) : nlohmann::json(request);
    }
    report["progress"] = progressIndex(progress, string, length, &report);
    if (string != nullptr) {
      platform.memory().freePool(string);
    }
    return result;
  });
  report["status"] = statusName(status);
  return report;
}

}  // namespace

std::optional<std::string> parseConfigAccessCall(const std::string &text, ConfigAccessCall *call) {
  size_t equals = text.find('=');
  std::string name = text.substr(0, equals);
  ConfigAccessCall parsed;
  parsed.text = text;
  if (name == "extract" || name == "route") {
    parsed.op = name == "extract" ? ConfigAccessOp::Extract : ConfigAccessOp::Route;
    if (equals != std::string::npos) {
      parsed.config = text.substr(equals + 1);
    } else if (name == "route") {
      return std::string("\"route\" needs a configuration: route=TEXT");
    }
  } else if (name == "callback") {
    parsed.op = ConfigAccessOp::Callback;
    std::vector<std::string> items;
    if (equals != std::string::npos) {
      std::string rest = text.substr(equals + 1);
      for (size_t start = 0;;) {
        size_t comma = rest.find(',', start);
        items.push_back(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
          break;
        }
        start = comma + 1;
      }
    }
    if (items.size() < 2 || !parseNumber(items[0], 0xFFFFFFFF, &parsed.action) ||
        !parseNumber(items[1], 0xFFFF, &parsed.question)) {
      return "bad arguments in \"" + text + "\": callback=ACTION,QUESTION[,null-value][,null-request]";
    }
    for (size_t i = 2; i < items.size(); i++) {
      bool *flag = items[i] == "null-value"     ? &parsed.nullValue
                   : items[i] == "null-request" ? &parsed.nullRequest
                                                : nullptr;
      if (flag == nullptr || *flag) {
        return "bad flag \"" + items[i] + "\" in \"" + text + "\": null-value or null-request, each once";
      }
      *flag = true;
    }
  } else {
    return "unknown configuration access operation \"" + name + "\" (extract, route or callback)";
  }
  *call = std::move(parsed);
  return std::nullopt;
}

EFI_HANDLE findSetupHandle(Platform &platform) {
  std::vector<HandleObject *> candidates;
  for (HandleObject *handle : platform.protocols().handlesWith(kHiiConfigAccessProtocolGuid)) {
    if (accessOf(platform, handle) != nullptr && pathOf(platform, handle)) {
      candidates.push_back(handle);
    }
  }
  if (candidates.size() == 1) {
    return candidates[0];
  }
  for (HandleObject *handle : candidates) {
    std::vector<uint8_t> path = *pathOf(platform, handle);
    if (path.size() >= kDevicePathVendorNodeSize && path[kDevicePathNodeType] == kDevicePathHardwareType &&
        path[kDevicePathNodeSubType] == kDevicePathVendorSubType &&
        std::memcmp(path.data() + kDevicePathVendorGuid, &kSetupFormSetGuid, sizeof(EFI_GUID)) == 0) {
      return handle;
    }
  }
  return nullptr;
}

std::u16string setupConfigHeader(Platform &platform, EFI_HANDLE handle) {
  std::optional<std::vector<uint8_t>> path = handle == nullptr ? std::nullopt : pathOf(platform, handle);
  return path ? buildConfigHeader(kSetupFormSetGuid, kSetupVariableName, *path) : std::u16string();
}

nlohmann::json runConfigAccessCalls(Platform &platform, const std::vector<ConfigAccessCall> &calls) {
  nlohmann::json reports = nlohmann::json::array();
  if (calls.empty()) {
    return reports;
  }
  EFI_HANDLE handle = findSetupHandle(platform);
  const EFI_HII_CONFIG_ACCESS_PROTOCOL *access = accessOf(platform, handle);
  std::u16string header = setupConfigHeader(platform, handle);
  for (const ConfigAccessCall &call : calls) {
    reports.push_back(runOne(platform, access, header, call));
  }
  return reports;
}

}  // namespace sim
