// The NV-store file of marlowbeck-sim: any file content either loads or is
// refused with a message, and what loads is written and read back whole.
#include <cstdint>
#include <string>

#include "sim/nv_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sim::NvStore store;
  std::string error;
  if (!store.parse(std::string(reinterpret_cast<const char *>(data), size), "input", &error)) {
    if (error.empty()) {
      __builtin_trap();  // a refusal always says why
    }
    return 0;
  }
  // Only non-volatile variables are written to the file.
  size_t kept = 0;
  for (const auto &[key, variable] : store.all()) {
    kept += (variable.attributes & EFI_VARIABLE_NON_VOLATILE) ? 1 : 0;
  }
  sim::NvStore again;
  if (!again.parse(store.serialize(), "round trip", &error) || again.all().size() != kept) {
    __builtin_trap();
  }
  return 0;
}
