// The variable store. Non-volatile variables persist across the boots of
// one run (the store outlives each boot) and, when a file is named, across
// runs; volatile ones are dropped when a new boot begins.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../platform/uefi/uefi_base.h"
#include "guid_util.h"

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

class NvStore {
 public:
  void beginBoot();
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
  std::vector<VariableWrite> setCalls_;
};

}  // namespace sim
