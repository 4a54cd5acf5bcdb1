/*
 * Keeps variables in a map ordered by name and then GUID, and converts that map to and from JSON
 * text. Lookups and changes work on the map in memory, and nothing reaches a file until save is
 * called. load and save add file access around parse and serialize, which do the conversion.
 * Volatile variables live in the same map: beginBoot removes them and serialize leaves them out.
 */
#include "nv_store.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sim {

namespace {

// Variable names are UCS-2; the file holds them as UTF-8.
std::string toUtf8(const std::u16string &text) {
  // Encodes each 16-bit unit by itself in one, two or three bytes, so a surrogate becomes three
  // bytes of its own and fromUtf8 reads it back the same way. U+00E9 gives C3 A9 and U+20AC gives
  // E2 82 AC.
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Returns false for text that is not UTF-8 of UCS-2 characters.
bool fromUtf8(const std::string &text, std::u16string *out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow. A stray continuation byte, or a lead of 0xF0 and
    // above, whose character would not fit in 16 bits, gives -1.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
    // The sign is tested first, since adding -1 to the unsigned index would wrap. The second test
    // refuses a sequence cut off by the end of the text.
    if (extra < 0 || i + extra >= text.size()) {
      return false;
    }
    uint32_t c = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : (lead & 0x0F);
    for (int k = 1; k <= extra; k++) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms and NUL would not round-trip.
    if (c == 0 || (extra == 1 && c < 0x80) || (extra == 2 && c < 0x800)) {
      return false;
    }
    out->push_back(static_cast<char16_t>(c));
    i += extra + 1;
  }
  return true;
}

bool parseGuid(const std::string &text, EFI_GUID *guid) {
  // sscanf returns the number of fields converted, so a text that breaks off early yields fewer
  // than eleven and is refused before *guid is touched.
  unsigned d[11];
  if (std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                  &d[6], &d[7], &d[8], &d[9], &d[10]) != 11) {
    return false;
  }
  guid->Data1 = d[0];
  guid->Data2 = static_cast<UINT16>(d[1]);
  guid->Data3 = static_cast<UINT16>(d[2]);
  for (int i = 0; i < 8; i++) {
    guid->Data4[i] = static_cast<UINT8>(d[3 + i]);
  }
  return true;
}

}  // namespace

void NvStore::beginBoot() {
  for (auto it = variables_.begin(); it != variables_.end();) {
    // erase returns the iterator after the removed entry; advancing the old one would be invalid.
    it = (it->second.attributes & EFI_VARIABLE_NON_VOLATILE) ? std::next(it) : variables_.erase(it);
  }
}

// The pointer leads into the map. It stays valid while other entries come and go, but not after
// its own entry is erased or dropped by beginBoot.
const Variable *NvStore::get(const std::u16string &name, const EFI_GUID &guid) const {
  auto it = variables_.find({name, guid});
  return it == variables_.end() ? nullptr : &it->second;
}

// Replaces both the attributes and the data of an existing entry; nothing is appended or merged.
void NvStore::set(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, std::vector<uint8_t> data) {
  writes_++;
  variables_[{name, guid}] = {attributes, std::move(data)};
}

bool NvStore::erase(const std::u16string &name, const EFI_GUID &guid) {
  // Counts the attempt even when there is no such variable, so writes() can rise while the map
  // stays the same.
  writes_++;
  return variables_.erase({name, guid}) != 0;
}

bool NvStore::load(const std::string &path, std::string *error) {
  std::ifstream in(path);
  if (!in) {
    return true;  // a missing file is an empty store
  }
  std::stringstream text;
  text << in.rdbuf();
  return parse(text.str(), path, error);
}

bool NvStore::parse(const std::string &text, const std::string &path, std::string *error) {
  // Bad syntax, an absent key, a value of the wrong type and a pair that stoul cannot convert all
  // throw, and the handler below turns them into *error.
  try {
    nlohmann::json doc = nlohmann::json::parse(text);
    for (const auto &entry : doc.at("variables")) {
      EFI_GUID guid;
      if (!parseGuid(entry.at("guid").get<std::string>(), &guid)) {
        *error = "bad GUID in " + path;
        return false;
      }
      std::vector<uint8_t> data;
      std::string hex = entry.at("data").get<std::string>();
      if (hex.size() % 2 != 0) {
        *error = "odd hex length in " + path;
        return false;
      }
      // The even length checked above gives every byte two digits: "0A1F" becomes 0x0A, 0x1F. An
      // empty string is valid and means a variable without data.
      for (size_t i = 0; i < hex.size(); i += 2) {
        data.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
      }
      std::u16string name;
      if (!fromUtf8(entry.at("name").get<std::string>(), &name) || name.empty()) {
        *error = "bad variable name in " + path;
        return false;
      }
      // An entry with the same name and GUID as an earlier one, or as a variable already in the
      // store, replaces it.
      variables_[{name, guid}] = {entry.at("attributes").get<uint32_t>(), data};
    }
  } catch (const std::exception &e) {
    *error = path + ": " + e.what();
    return false;
  }
  return true;
}

bool NvStore::save(const std::string &path, std::string *error) const {
  std::ofstream out(path);
  if (!out) {
    *error = "cannot write " + path;
    return false;
  }
  out << serialize();
  return true;
}

std::string NvStore::serialize() const {
  nlohmann::json list = nlohmann::json::array();
  // The map's order fixes the order of the list, so equal contents give equal text.
  for (const auto &[key, variable] : variables_) {
    if (!(variable.attributes & EFI_VARIABLE_NON_VOLATILE)) {
      continue;
    }
    std::ostringstream hex;
    for (uint8_t b : variable.data) {
      // Two digits and the terminating zero that snprintf writes.
      char two[3];
      std::snprintf(two, sizeof two, "%02X", b);
      hex << two;
    }
    list.push_back({{"name", toUtf8(key.name)},
                    {"guid", guidToString(key.guid)},
                    {"attributes", variable.attributes},
                    {"data", hex.str()}});
  }
  return nlohmann::json{{"variables", list}}.dump(2) + "\n";
}

}  // namespace sim
