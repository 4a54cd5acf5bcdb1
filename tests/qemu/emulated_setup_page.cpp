// SPDX-License-Identifier: BSD-2-Clause-Patent
// Boots a setup image on the emulated platform with a given board table and
// prints, as one JSON object, what the QEMU test holds OVMF's answers
// against: the setup page's package list as the emulated HII database
// exports it, the emulated routing's ExtractConfig for the setup variable's
// header and GetAltConfig of its standard defaults (default store 0), both
// asked after the driver's entry as MarlowbeckHiiDump.efi asks OVMF, and
// the stored variable.
//
// usage: emulated_setup_page --image FILE --board HEX
#include <cstdio>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/boot/boot.h"
#include "sim/firmware/nv_store.h"
#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"
#include "sim/formats/wire_formats.h"
#include "sim/hii/config_text.h"
#include "sim/hii/hii_config_routing.h"

namespace {

bool parseHex(const std::string &text, std::vector<uint8_t> *bytes) {
  if (text.size() % 2 != 0) {
    return false;
  }
  for (size_t i = 0; i < text.size(); i += 2) {
    char *end = nullptr;
    std::string pair = text.substr(i, 2);
    unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    if (*end != 0) {
      return false;
    }
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

nlohmann::json askRouting(sim::Platform &platform) {
  nlohmann::json out;
  const sim::HiiRegisteredList *setup = nullptr;
  for (const sim::HiiRegisteredList *list : platform.hiiDatabase().lists()) {
    if (sim::sameGuid(list->content.guid, sim::kSetupFormSetGuid)) {
      setup = list;
    }
  }
  if (setup == nullptr) {
    out["error"] = "no package list of the setup form set";
    return out;
  }
  out["package_list_hex"] = sim::hexBytes(setup->image());
  void *devicePath = nullptr;
  if (EFI_ERROR(platform.handleProtocol(setup->driverHandle, gEfiDevicePathProtocolGuid, &devicePath))) {
    out["error"] = "the setup handle has no device path";
    return out;
  }
  auto *path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(devicePath);
  std::u16string header =
      sim::buildConfigHeader(sim::kSetupFormSetGuid, sim::kSetupVariableName, *sim::devicePathBytes(path));
  const CHAR16 *progress = nullptr;
  EFI_STRING results = nullptr;
  EFI_STATUS status =
      platform.hiiRouting().extractConfig(reinterpret_cast<const CHAR16 *>(header.c_str()), &progress, &results);
  out["header"] = sim::configUtf8(header);
  out["extract_status"] = sim::statusName(status);
  if (EFI_ERROR(status)) {
    return out;
  }
  out["extract"] = sim::configUtf8(sim::configTextOf(results));
  const UINT16 standard = 0;
  EFI_STRING defaults = nullptr;
  status = platform.hiiRouting().getAltConfig(results, &sim::kSetupFormSetGuid,
                                              reinterpret_cast<const CHAR16 *>(sim::kSetupVariableName), path,
                                              &standard, &defaults);
  out["altcfg_status"] = sim::statusName(status);
  if (!EFI_ERROR(status)) {
    out["altcfg"] = sim::configUtf8(sim::configTextOf(defaults));
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  std::string image, board;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--image") == 0) {
      image = argv[i + 1];
    } else if (std::strcmp(argv[i], "--board") == 0) {
      board = argv[i + 1];
    }
  }
  std::vector<uint8_t> table;
  if (image.empty() || !parseHex(board, &table)) {
    std::cerr << "usage: emulated_setup_page --image FILE --board HEX\n";
    return 2;
  }
  try {
    sim::BootPlan plan;
    plan.imagePath = image;
    plan.imageName = "MarlowbeckDxeSetup";
    plan.board.boardTable = table;
    nlohmann::json report;
    plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) { report = askRouting(platform); };
    sim::NvStore nv;
    sim::SimulatedBoot boot(plan, &nv);
    report["entry_status"] = sim::statusName(boot.dispatchDriver());
    const sim::Variable *variable = nv.get(sim::kSetupVariableName, sim::kSetupFormSetGuid);
    report["setup_variable_hex"] = variable ? nlohmann::json(sim::hexBytes(variable->data)) : nullptr;
    std::cout << report.dump(1) << "\n";
  } catch (const std::exception &e) {
    std::cerr << "emulated_setup_page: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
