/*
 * Holds two separate maps: byte buffers by token number, and 64-bit values by token space and
 * number. The constructor fills both from the board, and set64 can add or change values later.
 * Being present in the second map is what makes a token declared, even with the value 0.
 */
#include "pcd_database.h"

#include "wire_formats.h"

namespace sim {

PcdDatabase::PcdDatabase(const BoardConfig &board) {
  if (board.boardTable) {
    pointers_[kBoardTablePcdToken] = *board.boardTable;
  }
  // Runs after the board table is stored, so an extra entry with that token replaces it.
  for (const auto &[token, bytes] : board.extraPointerPcds) {
    pointers_[token] = bytes;
  }
  if (board.bootScriptPcdsDeclared) {
    values64_[{kBootScriptPcdTokenSpace, kBootScriptDxeStateToken}] = 0;
    values64_[{kBootScriptPcdTokenSpace, kBootScriptSmmStateToken}] = 0;
  }
}

bool PcdDatabase::TokenLess::operator()(const std::pair<EFI_GUID, uint64_t> &a,
                                        const std::pair<EFI_GUID, uint64_t> &b) const {
  if (!sameGuid(a.first, b.first)) {
    return GuidLess{}(a.first, b.first);
  }
  return a.second < b.second;
}

void *PcdDatabase::pointer(uint64_t token) {
  auto it = pointers_.find(token);
  return it == pointers_.end() ? nullptr : it->second.data();
}

size_t PcdDatabase::pointerSize(uint64_t token) const {
  auto it = pointers_.find(token);
  return it == pointers_.end() ? 0 : it->second.size();
}

uint64_t PcdDatabase::get64(const EFI_GUID &space, uint64_t token) const {
  // find, unlike operator[], does not insert, so reading an unknown token does not declare it.
  auto it = values64_.find({space, token});
  return it == values64_.end() ? 0 : it->second;
}

void PcdDatabase::set64(const EFI_GUID &space, uint64_t token, uint64_t value) { values64_[{space, token}] = value; }

bool PcdDatabase::declared64(const EFI_GUID &space, uint64_t token) const {
  return values64_.count({space, token}) != 0;
}

uint64_t PcdDatabase::next64(const EFI_GUID &space, uint64_t token) const {
  // TokenLess groups keys by space and sorts them by number, so the next key is either the answer
  // or in another space. With tokens 3 and 7, 0 leads to 3, 3 to 7, and 7 to 0.
  for (auto it = values64_.upper_bound({space, token}); it != values64_.end() && sameGuid(it->first.first, space);
       ++it) {
    if (it->first.second > token) {
      return it->first.second;
    }
  }
  return 0;
}

}  // namespace sim
