// SPDX-License-Identifier: BSD-2-Clause-Patent
// Calls of the driver's EFI_HII_CONFIG_ACCESS_PROTOCOL on its setup handle,
// made after initialization as a form browser makes them: ExtractConfig
// with or without a request, RouteConfig, and Callback. Each is reported
// with exactly what the protocol returned.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/platform.h"

namespace sim {

enum class ConfigAccessOp { Extract, Route, Callback };

struct ConfigAccessCall {
  std::string text;  // as given, e.g. "extract={header}&OFFSET=5&WIDTH=1"
  ConfigAccessOp op = ConfigAccessOp::Extract;
  std::optional<std::string> config;  // the request or configuration; none for a null request
  uint64_t action = 0;
  uint64_t question = 0;
  bool nullValue = false;
  bool nullRequest = false;
};

// Parses "extract", "extract=TEXT", "route=TEXT" or
// "callback=ACTION,QUESTION[,null-value][,null-request]" (numbers decimal
// or 0x-hex; ACTION up to 32 bits, QUESTION up to 16). Returns an error
// message on failure.
std::optional<std::string> parseConfigAccessCall(const std::string &text, ConfigAccessCall *call);

// The setup handle: the handle carrying the configuration access protocol
// and a device path; of several, the one whose path starts with a vendor
// node of the setup form set's GUID. Null when there is none.
EFI_HANDLE findSetupHandle(Platform &platform);
// The setup variable's configuration header as this firmware builds it
// from the form set's GUID, the variable's name and the handle's device
// path; empty when the handle has no readable device path.
std::u16string setupConfigHeader(Platform &platform, EFI_HANDLE handle);

// Runs the calls in order as platform code; each is reported as
// {call, input, status, progress, results} (callbacks also with
// action_request). "{header}" in a text stands for the setup header.
nlohmann::json runConfigAccessCalls(Platform &platform, const std::vector<ConfigAccessCall> &calls);

}  // namespace sim
