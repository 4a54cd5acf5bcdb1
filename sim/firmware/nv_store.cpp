// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "nv_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "sim/formats/bytes.h"
#include "sim/inputs/file_io.h"

namespace sim {

namespace {

// Variable names are UCS-2; the file holds them as UTF-8.
std::string toUtf8(const std::u16string &text) {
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

}  // namespace

bool fromUtf8(const std::string &text, std::u16string *out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : -1;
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

namespace {

// Registry format and nothing else: 8-4-4-4-12 hex digits.
bool parseGuid(const std::string &text, EFI_GUID *guid) {
  if (text.size() != 36) {
    return false;
  }
  uint8_t nibbles[32];
  size_t count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    int value = hexDigitValue(text[i]);
    if (dash ? text[i] != '-' : value < 0) {
      return false;
    }
    if (!dash) {
      nibbles[count++] = static_cast<uint8_t>(value);
    }
  }
  auto field = [&](size_t first, size_t digits) {
    uint32_t value = 0;
    for (size_t i = first; i < first + digits; i++) {
      value = (value << 4) | nibbles[i];
    }
    return value;
  };
  guid->Data1 = field(0, 8);
  guid->Data2 = static_cast<UINT16>(field(8, 4));
  guid->Data3 = static_cast<UINT16>(field(12, 4));
  for (size_t i = 0; i < 8; i++) {
    guid->Data4[i] = static_cast<UINT8>(field(16 + 2 * i, 2));
  }
  return true;
}

// Messages quote the file's values cut to this many characters.
constexpr size_t kShown = 60;

// Appends the value as JSON text until the text passes the cut. An array
// or object is written member by member and left as soon as the text is
// long enough, so each level of nesting that is written adds a character
// and the depth of the walk stays below the cut: a value nested thousands
// deep is quoted in a few steps, not by a recursion as deep as the value.
void appendQuoted(const nlohmann::json &value, std::string *out) {
  if (!value.is_structured()) {
    *out += value.dump();
    return;
  }
  const bool object = value.is_object();
  out->push_back(object ? '{' : '[');
  for (auto it = value.begin(); it != value.end() && out->size() <= kShown; ++it) {
    if (it != value.begin()) {
      out->push_back(',');
    }
    if (object) {
      *out += nlohmann::json(it.key()).dump() + ":";
    }
    appendQuoted(*it, out);
  }
  out->push_back(object ? '}' : ']');
}

// Text cut to `length` bytes, not inside a UTF-8 sequence, with "..."
// when something was cut.
std::string cutShort(const std::string &text, size_t length) {
  if (text.size() <= length) {
    return text;
  }
  size_t cut = length;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    cut--;
  }
  return text.substr(0, cut) + "...";
}

// A value of the file as a message quotes it: as JSON, cut short.
std::string shown(const nlohmann::json &value) {
  std::string text;
  appendQuoted(value, &text);
  return cutShort(text, kShown);
}

// The keys of one variable in the file.
constexpr const char *kEntryKeys[] = {"name", "guid", "attributes", "data"};

// One entry of "variables"; on failure returns what is wrong with it.
std::optional<std::string> parseEntry(const nlohmann::json &entry, VariableKey *key, Variable *variable) {
  if (!entry.is_object()) {
    return "is not an object";
  }
  for (const auto &item : entry.items()) {
    const std::string &found = item.key();
    if (std::find_if(std::begin(kEntryKeys), std::end(kEntryKeys), [&](const char *k) { return found == k; }) ==
        std::end(kEntryKeys)) {
      return "has an unknown key " + shown(found);
    }
  }
  for (const char *name : kEntryKeys) {
    if (!entry.contains(name)) {
      return std::string("has no \"") + name + "\"";
    }
  }
  const nlohmann::json &name = entry["name"];
  if (!name.is_string() || !fromUtf8(name.get<std::string>(), &key->name) || key->name.empty()) {
    return "name " + shown(name) + " is not a non-empty text of UCS-2 characters without NUL";
  }
  const nlohmann::json &guid = entry["guid"];
  if (!guid.is_string() || !parseGuid(guid.get<std::string>(), &key->guid)) {
    return "guid " + shown(guid) + " is not of the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX (hex digits)";
  }
  const nlohmann::json &attributes = entry["attributes"];
  if (!attributes.is_number_unsigned() || attributes.get<uint64_t>() > 0xFFFFFFFFu) {
    return "attributes " + shown(attributes) + " is not an integer from 0 to 4294967295";
  }
  variable->attributes = static_cast<uint32_t>(attributes.get<uint64_t>());
  const nlohmann::json &data = entry["data"];
  variable->data.clear();
  if (!data.is_string() || !parseHexBytes(data.get<std::string>(), &variable->data)) {
    return "data " + shown(data) + " is not a string of hex digit pairs";
  }
  return std::nullopt;
}

// A file's text read once without building any of its values: the
// parser's own message when the text is not JSON, else whether the top
// level has the store's shape, an object whose one key is "variables"
// with an array for its value. A key given twice stands for its later
// value, as in the document the parser builds. Text refused here costs
// only its reading; building the values of a large or deeply nested text
// costs an allocation per value.
class StoreOutline : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return value(false, false); }
  bool boolean(bool) override { return value(false, false); }
  bool number_integer(number_integer_t) override { return value(false, false); }
  bool number_unsigned(number_unsigned_t) override { return value(false, false); }
  bool number_float(number_float_t, const string_t &) override { return value(false, false); }
  bool string(string_t &) override { return value(false, false); }
  bool binary(binary_t &) override { return value(false, false); }
  bool start_object(std::size_t) override { return value(true, false) && ++depth_ != 0; }
  bool start_array(std::size_t) override { return value(false, true) && ++depth_ != 0; }
  bool end_object() override { return depth_-- != 0; }
  bool end_array() override { return depth_-- != 0; }
  bool key(string_t &name) override {
    if (depth_ == 1) {
      variablesNext_ = name == "variables";
      otherKey_ = otherKey_ || !variablesNext_;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override {
    error_ = e.what();
    return false;
  }

  const std::string &error() const { return error_; }
  bool storeShape() const { return topObject_ && !otherKey_ && variablesArray_.value_or(false); }

 private:
  bool value(bool object, bool array) {
    if (depth_ == 0) {
      topObject_ = object;
    } else if (depth_ == 1 && variablesNext_) {
      variablesArray_ = array;
      variablesNext_ = false;
    }
    return true;
  }

  size_t depth_ = 0;
  bool topObject_ = false;
  bool otherKey_ = false;
  bool variablesNext_ = false;          // the value read next is one of "variables"
  std::optional<bool> variablesArray_;  // whether the last one was an array
  std::string error_;
};

}  // namespace

void NvStore::beginBoot() {
  setCalls_.clear();
  for (auto it = variables_.begin(); it != variables_.end();) {
    it = (it->second.attributes & EFI_VARIABLE_NON_VOLATILE) ? std::next(it) : variables_.erase(it);
  }
}

const Variable *NvStore::get(const std::u16string &name, const EFI_GUID &guid) const {
  auto it = variables_.find({name, guid});
  return it == variables_.end() ? nullptr : &it->second;
}

void NvStore::set(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, std::vector<uint8_t> data) {
  writes_++;
  variables_[{name, guid}] = {attributes, std::move(data)};
}

uint64_t NvStore::used() const {
  uint64_t total = 0;
  for (const auto &[key, variable] : variables_) {
    total += (variable.attributes & EFI_VARIABLE_NON_VOLATILE) ? footprint(key.name, variable.data.size()) : 0;
  }
  return total;
}

bool NvStore::fits(const std::u16string &name, const EFI_GUID &guid, uint32_t attributes, size_t dataSize) const {
  if (!(attributes & EFI_VARIABLE_NON_VOLATILE)) {
    return true;
  }
  uint64_t total = used() + footprint(name, dataSize);
  const Variable *old = get(name, guid);
  if (old != nullptr && (old->attributes & EFI_VARIABLE_NON_VOLATILE)) {
    total -= footprint(name, old->data.size());
  }
  return total <= capacity_;
}

bool NvStore::writeFails(const std::u16string &name) const {
  return std::find(failingNames_.begin(), failingNames_.end(), name) != failingNames_.end();
}

bool NvStore::erase(const std::u16string &name, const EFI_GUID &guid) {
  writes_++;
  return variables_.erase({name, guid}) != 0;
}

bool NvStore::load(const std::string &path, std::string *error) {
  // The store is written back to the file, so it must be one; a link to
  // no file would not be saved (replaceFile).
  if (danglingLink(path)) {
    *error = path + ": is a symbolic link that leads to no file";
    return false;
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    *error = path + (S_ISDIR(status.st_mode) ? ": is a directory" : ": is not a regular file");
    return false;
  }
  bool missing = false;
  auto bytes = readInputFile(path, error, &missing);
  if (!bytes) {
    if (missing) {
      error->clear();
      return true;  // a missing file is an empty store
    }
    return false;
  }
  return parse(std::string(bytes->begin(), bytes->end()), path, error);
}

// The whole file is checked before anything of it is taken: a refused file
// changes nothing.
bool NvStore::parse(const std::string &text, const std::string &origin, std::string *error) {
  // The parser's message quotes the token it stopped at, which may be as
  // long as the file.
  auto notJson = [&](const std::string &why) { *error = origin + ": not valid JSON: " + cutShort(why, 4 * kShown); };
  const std::string notStore = origin + ": the store is an object with one key, \"variables\", an array of variables";
  StoreOutline outline;
  if (!nlohmann::json::sax_parse(text, &outline)) {
    notJson(outline.error());
    return false;
  }
  if (!outline.storeShape()) {
    *error = notStore;
    return false;
  }
  // Only now are the values built, and looked at as the entries they are.
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception &e) {
    notJson(e.what());
    return false;
  }
  if (!doc.is_object() || doc.size() != 1 || !doc.contains("variables") || !doc["variables"].is_array()) {
    *error = notStore;
    return false;
  }
  std::map<VariableKey, Variable> loaded;
  const nlohmann::json &list = doc["variables"];
  for (size_t i = 0; i < list.size(); i++) {
    VariableKey key;
    Variable variable;
    std::optional<std::string> wrong = parseEntry(list[i], &key, &variable);
    std::string entry = origin + ": variables[" + std::to_string(i) + "]";
    if (!wrong && !loaded.emplace(key, variable).second) {
      wrong = "repeats the name and GUID of an earlier entry";
    }
    if (wrong) {
      if (list[i].is_object() && list[i].contains("name") && list[i]["name"].is_string()) {
        entry += " " + shown(list[i]["name"]);
      }
      *error = entry + ": " + *wrong;
      return false;
    }
  }
  for (auto &[key, variable] : loaded) {
    variables_[key] = std::move(variable);
  }
  return true;
}

bool NvStore::save(const std::string &path, std::string *error) const {
  std::string text;
  try {
    text = serialize();
  } catch (const nlohmann::json::exception &e) {
    *error = "cannot save " + path + ": " + e.what();
    return false;
  }
  // The next run reads the file with the input limit: a store it would
  // refuse is not written, and the old file stays.
  if (text.size() > kInputFileLimit) {
    *error = "cannot save " + path + ": the store would take " + std::to_string(text.size()) +
             " bytes, more than the 64 MiB a run reads";
    return false;
  }
  return replaceFile(path, text, error);
}

// One variable a line, without blanks: a store of many small variables
// takes about half what indented JSON would.
std::string NvStore::serialize() const {
  std::string text = "{\"variables\":[";
  const char *separator = "\n";
  for (const auto &[key, variable] : variables_) {
    if (!(variable.attributes & EFI_VARIABLE_NON_VOLATILE)) {
      continue;
    }
    text += separator;
    // The keys in the order a JSON object of this library writes them;
    // only the name needs quoting, the rest are digits and dashes.
    text += "{\"attributes\":" + std::to_string(variable.attributes) + ",\"data\":\"" + hexBytes(variable.data) +
            "\",\"guid\":\"" + guidToString(key.guid) + "\",\"name\":" + nlohmann::json(toUtf8(key.name)).dump() + "}";
    separator = ",\n";
  }
  return text + (*separator == ',' ? "\n" : "") + "]}\n";
}

}  // namespace sim
