// SPDX-License-Identifier: BSD-2-Clause-Patent
// The NV-store file of marlowbeck-sim: any file content either loads or is
// refused with a short message naming the file (however long or deeply
// nested the file), a refused file changes nothing, and what loads is
// written and read back to the same file text. nv_store.options lets the
// inputs grow to 64 KiB, room for values nested tens of thousands deep.
#include <cstdint>
#include <string>

#include "sim/firmware/nv_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::NvStore store;
  std::string error;
  if (!store.parse(std::string(reinterpret_cast<const char *>(data), size), "input", &error)) {
    if (error.rfind("input: ", 0) != 0 || error.size() > 512 || !store.all().empty()) {
      __builtin_trap();  // a refusal says where and why, briefly, and takes nothing
    }
    return 0;
  }
  // Only non-volatile variables are written to the file.
  size_t kept = 0;
  for (const auto &[key, variable] : store.all()) {
    kept += (variable.attributes & EFI_VARIABLE_NON_VOLATILE) ? 1 : 0;
  }
  const std::string text = store.serialize();
  sim::NvStore again;
  if (!again.parse(text, "round trip", &error) || again.all().size() != kept || again.serialize() != text) {
    __builtin_trap();
  }
  return 0;
}
