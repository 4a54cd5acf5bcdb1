// SPDX-License-Identifier: BSD-2-Clause-Patent
// Gathers the per-boot figures of docs/PERFORMANCE.md as one JSON object:
// the configuration-port accesses of a boot against the minimal sequence,
// the boot-script size against its formula, and the sizes of the two
// firmware images. Every boot is the one marlowbeck-sim makes (its default
// board, or none with --no-board, and the sample SSDT in the driver's
// volume). With --boot-once it makes one such boot with the frequency
// preset and nothing else, for callgrind to count the driver's
// instructions (--measure-frequency keeps the frequency measurement in;
// --cpuid-tsc VALUES has the processor report the frequency, as the
// tool's option of that name, with no table preset; --no-ssdt empties the firmware volume, so the SSDT patch never
// runs;
// --setup boots the setup image; --nv-in FILE starts from a variable store
// file and --nv-out FILE saves the store the boot leaves, so that a later
// boot is counted apart from the first; --other-form-sets N registers N
// other drivers' form sets before the entry point).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "other_form_sets.h"
#include "sim/boot/boot.h"
#include "sim/formats/boot_script_view.h"
#include "sim/hardware/chipset.h"
#include "tool_plan.h"

namespace {

// The minimal sequence of a boot: 6 detection accesses, 2 enter keys, the
// 12 register pairs of the init table (24), the hook pass switching off
// logical device 8 (4) and the exit key; each applied COM-mode record adds
// the select of register 0x07 (2), the read of 0xF0 (2) and its write (2).
constexpr unsigned kMinimalAccesses = 37;
constexpr unsigned kAccessesPerComMode = 6;
// Of those, the ones recorded in the boot script: all but the detection
// and the index write and data read of each register read.
constexpr unsigned kMinimalRecords = 31;
constexpr unsigned kRecordsPerComMode = 4;
constexpr unsigned kIoWriteRecordLength = 20;

bool isPmTimerPort(uint16_t port) { return port >= sim::kPmTimerPort && port < sim::kPmTimerPort + 4; }

// COM-mode records with flag 1 in the block of UART instance 0, the one
// UART the built-in device table enables: the records the board pass
// applies. The walk stops at a zero length or the table's end.
unsigned appliedComModeRecords(const std::optional<std::vector<uint8_t>> &table) {
  if (!table) {
    return 0;
  }
  const std::vector<uint8_t> &t = *table;
  size_t at = 0;
  auto fits = [&](size_t offset, size_t bytes) { return offset + bytes <= t.size(); };
  while (fits(at, 2) && t[at] != 0xFF) {
    if (t[at] == 0x00 && fits(at, 4) && t[at + 2] == 0x01 && t[at + 3] == 0) {
      break;
    }
    if (t[at + 1] == 0) {
      return 0;
    }
    at += t[at + 1];
  }
  if (!fits(at, 4) || t[at] != 0x00) {
    return 0;
  }
  unsigned applied = 0;
  for (at += t[at + 1]; fits(at, 2) && t[at] != 0x00 && t[at] != 0xFF && t[at + 1] != 0; at += t[at + 1]) {
    if (t[at] == 0x02 && fits(at, 3) && t[at + 2] == 1) {
      applied++;
    }
  }
  return applied;
}

struct ScriptFigures {
  sim::ParsedScript parsed;
  bool closed = false;
  uint32_t length = 0;  // with the end record
};

// The boot script as the writer's DXE state describes it: a closed table
// is read with its end record and measured by its header's length field;
// an open one is measured as closing would leave it.
ScriptFigures scriptFigures(const sim::Platform &platform) {
  ScriptFigures figures;
  std::optional<sim::ScriptStateView> state = sim::dxeScriptState(platform);
  if (!state) {
    figures.parsed.error = "no boot-script state";
    return figures;
  }
  figures.closed = state->closed != 0;
  sim::ScriptStateView span = *state;
  if (figures.closed) {
    span.tableLength += sim::kScriptEndLength;
  }
  std::vector<uint8_t> bytes = sim::scriptTableBytes(platform, span);
  figures.parsed = sim::parseBootScript(bytes.data(), bytes.size(),
                                        figures.closed ? sim::ScriptEnd::Required : sim::ScriptEnd::Optional);
  figures.length = figures.closed ? figures.parsed.headerTableLength
                                  : state->tableLength + static_cast<uint32_t>(sim::kScriptEndLength);
  return figures;
}

nlohmann::json measureBoard(const sim::BootPlan &plan) {
  sim::NvStore nv;
  sim::SimulatedBoot boot(plan, &nv);
  EFI_STATUS status = boot.dispatchDriver();
  unsigned configAccesses = 0;
  unsigned timerReads = 0;
  for (const sim::PortAccess &access : boot.platform().bus().trace()) {
    (isPmTimerPort(access.port) ? timerReads : configAccesses)++;
  }
  unsigned applied = appliedComModeRecords(plan.board.boardTable);
  unsigned minimal = kMinimalAccesses + kAccessesPerComMode * applied;
  ScriptFigures script = scriptFigures(boot.platform());
  return {
      {"entryStatus", sim::statusName(status)},
      {"comModeRecordsApplied", applied},
      {"configAccesses", configAccesses},
      {"minimalAccesses", minimal},
      {"accessRatio", static_cast<double>(configAccesses) / minimal},
      {"pmTimerReads", timerReads},
      {"bootScript",
       {{"wellFormed", script.parsed.ok},
        {"error", script.parsed.error},
        {"closed", script.closed},
        {"records", script.parsed.writes.size()},
        {"expectedRecords", kMinimalRecords + kRecordsPerComMode * applied},
        {"length", script.length},
        {"formulaLength", 13 + kIoWriteRecordLength * script.parsed.writes.size() + 3}}},
  };
}

// Valgrind reads no symbols from the memory file the image is mapped
// from, so its functions are told by address: this prints the mapped range
// ("image-range START END", hexadecimal) for bench/driver_instructions.py.
void printImageRange() {
  std::ifstream maps("/proc/self/maps");
  unsigned long long low = ~0ull, high = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.find("marlowbeck-image") == std::string::npos) {
      continue;
    }
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2) {
      low = std::min(low, start);
      high = std::max(high, end);
    }
  }
  if (high != 0) {
    std::printf("image-range %llx %llx\n", low, high);
  }
}

long long fileSize(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (!args.empty() && args[0] == "--boot-once") {
      auto given = [&](const char *flag) { return std::find(args.begin() + 1, args.end(), flag) != args.end(); };
      auto valueOf = [&](const char *flag) -> std::optional<std::string> {
        auto at = std::find(args.begin() + 1, args.end(), flag);
        if (at == args.end()) {
          return std::nullopt;
        }
        if (at + 1 == args.end()) {
          throw std::runtime_error(std::string(flag) + " needs a value");
        }
        return *(at + 1);
      };
      std::vector<std::string> toolArgs;
      if (given("--setup")) {
        toolArgs.push_back("--setup");
      }
      std::optional<std::string> cpuid = valueOf("--cpuid-tsc");
      if (cpuid) {
        toolArgs.insert(toolArgs.end(), {"--cpuid-tsc", *cpuid});
      }
      sim::BootPlan plan = toolPlan(toolArgs);
      // With --cpuid-tsc no table is preset either: the processor's report
      // stands in for the measurement.
      if (!given("--measure-frequency") && !cpuid) {
        plan.board.presetTscFrequencyTable = plan.board.tscHz;
      }
      if (given("--no-ssdt")) {
        plan.board.ownVolume.clear();
      }
      if (std::optional<std::string> count = valueOf("--other-form-sets")) {
        addOtherFormSets(&plan, static_cast<unsigned>(std::stoul(*count)));
      }
      // Under valgrind the heap lies below 4 GiB, where the platform
      // refuses to hand out pool; pool from its own low mappings changes
      // nothing the driver does.
      plan.board.poolBelow4G = true;
      sim::NvStore nv;
      std::string error;
      if (std::optional<std::string> path = valueOf("--nv-in"); path && !nv.load(*path, &error)) {
        throw std::runtime_error(error);
      }
      sim::SimulatedBoot boot(plan, &nv);
      if (boot.dispatchDriver() != EFI_SUCCESS) {
        return 1;
      }
      if (std::optional<std::string> path = valueOf("--nv-out"); path && !nv.save(*path, &error)) {
        throw std::runtime_error(error);
      }
      printImageRange();
      return 0;
    }
    nlohmann::json out = {
        {"noBoardTable", measureBoard(toolPlan({"--no-board"}))},
        {"toolDefaultBoard", measureBoard(toolPlan())},
        {"images",
         {{"MarlowbeckDxe.efi", fileSize(MARLOWBECK_EFI_IMAGE)},
          {"MarlowbeckDxeSetup.efi", fileSize(MARLOWBECK_EFI_SETUP_IMAGE)}}},
    };
    std::cout << out.dump(2) << "\n";
  } catch (const std::exception &e) {
    std::cerr << "marlowbeck_boot_metrics: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
