// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's PCD database and the two protocols that read it: the
// token-number PCD protocol (the board's pointer PCDs; every other token
// reads 0) and the PI PCD protocol (64-bit dynamic PCDs by token space, 0
// until set). Real firmware answers a token its database lacks with
// whatever its lookup finds; here such an access is a platform fault.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "fault_log.h"
#include "platform/uefi/uefi_protocols.h"
#include "sim/board_config.h"
#include "sim/formats/guid_util.h"

namespace sim {

class PcdDatabase {
 public:
  PcdDatabase(const BoardConfig &board, FaultLog &faults);
  PcdDatabase(const PcdDatabase &) = delete;
  PcdDatabase &operator=(const PcdDatabase &) = delete;
  // The board's PCDs with their values at power-on, and the protocols'
  // functions, as the constructor sets them.
  void reset(const BoardConfig &board);

  PCD_PROTOCOL *pcdProtocol() { return &pcd_; }
  EFI_PCD_PROTOCOL *piPcdProtocol() { return &piPcd_; }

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

  // The PCD protocols' functions take no This: they reach the database of
  // the current platform.
  static PcdDatabase &current();
  static VOID EFIAPI setSku(UINTN sku);
  static UINT8 EFIAPI get8(UINTN token);
  static UINT16 EFIAPI get16(UINTN token);
  static UINT32 EFIAPI get32(UINTN token);
  static UINT64 EFIAPI get64Token(UINTN token);
  static VOID *EFIAPI getPtr(UINTN token);
  static BOOLEAN EFIAPI getBool(UINTN token);
  static UINTN EFIAPI getSize(UINTN token);
  static UINT64 EFIAPI piGet64(const EFI_GUID *guid, UINTN token);
  static EFI_STATUS EFIAPI piSet64(const EFI_GUID *guid, UINTN token, UINT64 value);
  static EFI_STATUS EFIAPI piGetNextToken(const EFI_GUID *guid, UINTN *token);

  FaultLog &faults_;
  PCD_PROTOCOL pcd_{};
  EFI_PCD_PROTOCOL piPcd_{};
  std::map<uint64_t, std::vector<uint8_t>> pointers_;
  std::map<std::pair<EFI_GUID, uint64_t>, uint64_t, TokenLess> values64_;
};

}  // namespace sim
