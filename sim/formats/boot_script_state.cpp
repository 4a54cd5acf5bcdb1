// SPDX-License-Identifier: BSD-2-Clause-Patent
// Finding a writer's state in the platform's memory. Apart from the
// table parser, in a unit without coverage instrumentation: these walks
// go over allocations in address order, so how far they go would change
// a fuzz run's coverage from one load address to the next.
#include "boot_script_view.h"
#include "bytes.h"
#include "sim/platform.h"

namespace sim {

std::optional<ScriptStateView> scriptStateAt(const Platform &platform, uint64_t address) {
  const void *state = reinterpret_cast<const void *>(address);
  if (address == 0 || !const_cast<Platform &>(platform).memory().contains(state, kScriptStateSize)) {
    return std::nullopt;
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(state);
  ScriptStateView view;
  view.address = address;
  view.tableBase = le64(bytes + kScriptStateTableBase);
  view.tableLength = le32(bytes + kScriptStateTableLength);
  view.tablePages = le16(bytes + kScriptStateTablePages);
  view.closed = bytes[kScriptStateClosed];
  view.smmSide = bytes[kScriptStateSmmSide];
  return view;
}

std::optional<ScriptStateView> privateScriptState(const Platform &platform, int image) {
  const auto &live = const_cast<Platform &>(platform).memory().live();
  auto ownNvsPages = [&](uint64_t address) {
    auto found = live.find(address);
    return found != live.end() && found->second.owner == image && found->second.pages &&
           found->second.type == EfiACPIMemoryNVS;
  };
  // A state whose table lies in the image's pages is the one; a page of
  // zeros reads as a state without a table, so one of those stands only
  // when no state has a table yet (and then any of them says the same).
  std::optional<ScriptStateView> withoutTable;
  for (const auto &[address, allocation] : live) {
    if (!ownNvsPages(address) || allocation.size != kScriptTablePageSize) {
      continue;
    }
    std::optional<ScriptStateView> state = scriptStateAt(platform, address);
    if (state && state->tableBase != 0 && ownNvsPages(state->tableBase)) {
      return state;
    }
    if (state && state->tableBase == 0 && !withoutTable) {
      withoutTable = state;
    }
  }
  return withoutTable;
}

}  // namespace sim
