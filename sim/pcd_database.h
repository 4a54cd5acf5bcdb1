// The platform's PCD database: the board's pointer PCDs by token number and
// the 64-bit dynamic PCDs by token space, 0 until set.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "../platform/uefi/uefi_base.h"
#include "board_config.h"
#include "guid_util.h"

namespace sim {

class PcdDatabase {
 public:
  explicit PcdDatabase(const BoardConfig &board);
  PcdDatabase(const PcdDatabase &) = delete;
  PcdDatabase &operator=(const PcdDatabase &) = delete;

  // Pointer PCDs by token number: null and 0 for a token the board lacks.
  void *pointer(uint64_t token);
  size_t pointerSize(uint64_t token) const;
  // The 64-bit tokens the database declares: those of the board and any a
  // test set.
  uint64_t get64(const EFI_GUID &space, uint64_t token) const;
  void set64(const EFI_GUID &space, uint64_t token, uint64_t value);
  bool declared64(const EFI_GUID &space, uint64_t token) const;
  // The next declared token of a space after `token` (0: the first), or 0
  // when there is none.
  uint64_t next64(const EFI_GUID &space, uint64_t token) const;

 private:
  struct TokenLess {
    bool operator()(const std::pair<EFI_GUID, uint64_t> &a, const std::pair<EFI_GUID, uint64_t> &b) const;
  };

  std::map<uint64_t, std::vector<uint8_t>> pointers_;
  std::map<std::pair<EFI_GUID, uint64_t>, uint64_t, TokenLess> values64_;
};

}  // namespace sim
