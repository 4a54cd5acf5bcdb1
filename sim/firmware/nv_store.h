// SPDX-License-Identifier: BSD-2-Clause-Patent
// The variable store. Non-volatile variables persist across the boots of
// one run (the store outlives each boot) and, when a file is named, across
// runs; volatile ones are dropped when a new boot begins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/uefi/uefi_base.h"
#include "sim/formats/guid_util.h"

namespace sim {

struct Variable {
  uint32_t attributes;
  std::vector<uint8_t> data;
};

struct VariableKey {
  std::u16string name;
  EFI_GUID guid;
  bool operator<(const VariableKey &other) const {
    if (name != other.name) {
      return name < other.name;
    }
    return GuidLess{}(guid, other.guid);
  }
};

// One SetVariable call as the caller made it (the data as passed, empty
// when none was), whether the store took it or not.
struct VariableWrite {
  std::u16string name;
  EFI_GUID guid;
  uint32_t attributes;
  std::vector<uint8_t> data;
};

// What a variable takes of the store: a header of this many bytes, its
// name in UCS-2 with the terminating NUL, and its data. Only non-volatile
// variables are counted; volatile ones live in memory.
constexpr uint64_t kVariableHeaderBytes = 32;
constexpr uint64_t kDefaultNvStoreBytes = 64 * 1024;

// A variable's name from UTF-8 text; false for text that is not UTF-8 of
// UCS-2 characters without NUL.
bool fromUtf8(const std::string &text, std::u16string *out);

class NvStore {
 public:
  void beginBoot();
  static uint64_t footprint(const std::u16string &name, size_t dataSize) {
    return kVariableHeaderBytes + 2 * (name.size() + 1) + dataSize;
  }
  // The bytes the non-volatile variables take, and the store's size.
  uint64_t used() const;
  uint64_t capacity() const { return capacity_; }
  void setCapacity(uint64_t bytes) { capacity_ = bytes; }
  // Whether the variable, written with these attributes and this much
  // data in place of what it holds now, leaves the store within its size.
  bool fits(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, size_t dataSize) const;
  // Every write of a variable of this name (any GUID) fails, as on a
  // store whose hardware refuses it.
  void failWritesOf(const std::u16string &name) { failingNames_.push_back(name); }
  bool writeFails(const std::u16string &name) const;
  const Variable *get(const std::u16string &name, const EFI_GUID &guid) const;
  void set(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, std::vector<uint8_t> data);
  bool erase(const std::u16string &name, const EFI_GUID &guid);
  const std::map<VariableKey, Variable> &all() const { return variables_; }
  unsigned writes() const { return writes_; }
  // The SetVariable calls of the current boot, in order.
  void recordSetCall(VariableWrite call) { setCalls_.push_back(std::move(call)); }
  const std::vector<VariableWrite> &setCalls() const { return setCalls_; }

  // The file holds the non-volatile variables as JSON. A missing file is
  // an empty store; a file that is refused changes nothing, and *error
  // names the file, the entry and what is wrong with it. A save replaces
  // the file whole (see replaceFile) or fails with *error set.
  bool load(const std::string &path, std::string *error);
  bool save(const std::string &path, std::string *error) const;
  // The same, on the file's text; `origin` names it in messages.
  bool parse(const std::string &text, const std::string &origin, std::string *error);
  std::string serialize() const;

 private:
  std::map<VariableKey, Variable> variables_;
  unsigned writes_ = 0;
  uint64_t capacity_ = kDefaultNvStoreBytes;
  std::vector<std::u16string> failingNames_;
  std::vector<VariableWrite> setCalls_;
};

}  // namespace sim
