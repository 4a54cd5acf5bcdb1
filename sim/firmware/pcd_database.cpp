// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "pcd_database.h"

#include "sim/formats/wire_formats.h"
#include "sim/platform.h"

namespace sim {

// Answers firmware PCD calls from two maps that reset fills from the board configuration: byte
// values by token, and 64-bit values by GUID and token. Reset also fills two tables of static
// callbacks, pcd_ for the first map and piPcd_ for the second. The callbacks get no object, so
// those that need data reach the database through the current platform, which must exist by then.
PcdDatabase::PcdDatabase(const BoardConfig &board, FaultLog &faults) : faults_(faults) { reset(board); }

void PcdDatabase::reset(const BoardConfig &board) {
  pointers_.clear();
  values64_.clear();
  if (board.boardTable) {
    pointers_[kBoardTablePcdToken] = *board.boardTable;
  }
  // These come after the board table, so an entry with the same token replaces it.
  for (const auto &[token, bytes] : board.extraPointerPcds) {
    pointers_[token] = bytes;
  }
  // Storing 0 is what declares a token; without an entry, piGet64 and piSet64 log a fault.
  if (board.bootScriptPcdsDeclared) {
    values64_[{kBootScriptPcdTokenSpace, kBootScriptDxeStateToken}] = 0;
    values64_[{kBootScriptPcdTokenSpace, kBootScriptSmmStateToken}] = 0;
  }
  pcd_ = {};
  piPcd_ = {};
  pcd_.SetSku = setSku;
  pcd_.Get8 = get8;
  pcd_.Get16 = get16;
  pcd_.Get32 = get32;
  pcd_.Get64 = get64Token;
  pcd_.GetPtr = getPtr;
  pcd_.GetBool = getBool;
  pcd_.GetSize = getSize;
  piPcd_.SetSku = setSku;
  piPcd_.Get64 = piGet64;
  piPcd_.Set64 = piSet64;
  piPcd_.GetNextToken = piGetNextToken;
}

// Sorting by GUID first keeps the tokens of one space adjacent and ascending, as the scan in
// next64 needs.
bool PcdDatabase::TokenLess::operator()(const std::pair<EFI_GUID, uint64_t> &a,
                                        const std::pair<EFI_GUID, uint64_t> &b) const {
  if (!sameGuid(a.first, b.first)) {
    return GuidLess{}(a.first, b.first);
  }
  return a.second < b.second;
}

void *PcdDatabase::pointer(uint64_t token) {
  auto it = pointers_.find(token);
  // The result points into the stored bytes, so it is valid only until the next reset.
  return it == pointers_.end() ? nullptr : it->second.data();
}

size_t PcdDatabase::pointerSize(uint64_t token) const {
  auto it = pointers_.find(token);
  return it == pointers_.end() ? 0 : it->second.size();
}

uint64_t PcdDatabase::get64(const EFI_GUID &space, uint64_t token) const {
  auto it = values64_.find({space, token});
  // A missing token reads like a stored 0; declared64 tells them apart.
  return it == values64_.end() ? 0 : it->second;
}

void PcdDatabase::set64(const EFI_GUID &space, uint64_t token, uint64_t value) { values64_[{space, token}] = value; }

bool PcdDatabase::declared64(const EFI_GUID &space, uint64_t token) const {
  return values64_.count({space, token}) != 0;
}

uint64_t PcdDatabase::next64(const EFI_GUID &space, uint64_t token) const {
  // With tokens 3 and 7 in the space, 3 leads to 7, and 7 leads to 0, which means the end.
  for (auto it = values64_.upper_bound({space, token}); it != values64_.end() && sameGuid(it->first.first, space);
       ++it) {
    if (it->first.second > token) {
      return it->first.second;
    }
  }
  return 0;
}

PcdDatabase &PcdDatabase::current() { return Platform::current()->pcds(); }

// The scalar getters answer 0 or FALSE for every token and log no fault, unlike piGet64.
VOID EFIAPI PcdDatabase::setSku(UINTN) {}
UINT8 EFIAPI PcdDatabase::get8(UINTN) { return 0; }
UINT16 EFIAPI PcdDatabase::get16(UINTN) { return 0; }
UINT32 EFIAPI PcdDatabase::get32(UINTN) { return 0; }
UINT64 EFIAPI PcdDatabase::get64Token(UINTN) { return 0; }
VOID *EFIAPI PcdDatabase::getPtr(UINTN token) { return current().pointer(token); }
BOOLEAN EFIAPI PcdDatabase::getBool(UINTN) { return FALSE; }
UINTN EFIAPI PcdDatabase::getSize(UINTN token) { return current().pointerSize(token); }

UINT64 EFIAPI PcdDatabase::piGet64(const EFI_GUID *guid, UINTN token) {
  PcdDatabase &pcds = current();
  if (guid == nullptr || !pcds.declared64(*guid, token)) {
    pcds.faults_.add("Get64 of a PCD token the platform does not declare");
    return 0;
  }
  return pcds.get64(*guid, token);
}

EFI_STATUS EFIAPI PcdDatabase::piSet64(const EFI_GUID *guid, UINTN token, UINT64 value) {
  if (guid == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PcdDatabase &pcds = current();
  // The check must precede set64, which would insert the token and so declare it.
  if (!pcds.declared64(*guid, token)) {
    pcds.faults_.add("Set64 of a PCD token the platform does not declare");
    return EFI_NOT_FOUND;
  }
  pcds.set64(*guid, token, value);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI PcdDatabase::piGetNextToken(const EFI_GUID *guid, UINTN *token) {
  if (guid == nullptr || token == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PcdDatabase &pcds = current();
  // Tells a space without tokens from the end of a walk: starting at 0 with tokens 3 and 7, calls
  // yield 3, 7, then 0 with success.
  if (pcds.next64(*guid, 0) == 0) {
    return EFI_NOT_FOUND;
  }
  *token = pcds.next64(*guid, *token);
  return EFI_SUCCESS;
}

}  // namespace sim
