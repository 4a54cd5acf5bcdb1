// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "hii_package_list.h"

#include <algorithm>
#include <cstring>

#include "hii_wire.h"
#include "sim/formats/bytes.h"

namespace sim {

namespace {

// Offsets count from the start of the buffer being parsed: the package's start in the string-block
// walk, the list's start in parsePackageList.
std::string at(size_t offset) { return " at offset " + std::to_string(offset); }

constexpr const char *kRunsOff = "a string block runs off the package's end";

// Walks the string blocks of one package: `end` is the package's length,
// `offset` the first block. Each block is measured before it is read.
class BlockWalker {
 public:
  // The walker owns neither the bytes nor the package. Both must outlive walk(), which fills the
  // package as it goes.
  BlockWalker(const uint8_t *bytes, size_t end, HiiStringPackage *package)
      : bytes_(bytes), end_(end), package_(package) {}

  // Runs from block to block until an end block; bytes after that block are not looked at. Each
  // step keeps offset at or below end_, so the unsigned end_ - offset in the length checks cannot
  // wrap. After a refusal the package may already hold the strings read before the bad block.
  std::optional<std::string> walk(size_t offset) {
    for (;;) {
      if (offset >= end_) {
        return "the string blocks run off the package's end without an end block" + at(offset);
      }
      // The offset of the type byte is kept for the messages, and because an extended block's
      // length counts from it and not from the bytes after it.
      const size_t block = offset;
      const uint8_t type = bytes_[offset++];
      std::optional<std::string> wrong;
      switch (type) {
        case kSibtEnd:
          return std::nullopt;
        case kSibtStringUcs2:
          wrong = ucs2Strings(&offset, 1);
          break;
        case kSibtStringUcs2Font:
          // The font id is stepped over and not stored, so a string with a font is kept exactly
          // like one without.
          wrong = fontId(&offset) ? ucs2Strings(&offset, 1) : kRunsOff;
          break;
        case kSibtStringsUcs2:
          wrong = counted(&offset, false, false);
          break;
        case kSibtStringsUcs2Font:
          wrong = counted(&offset, true, false);
          break;
        case kSibtStringScsu:
          wrong = scsuStrings(&offset, 1);
          break;
        case kSibtStringScsuFont:
          wrong = fontId(&offset) ? scsuStrings(&offset, 1) : kRunsOff;
          break;
        case kSibtStringsScsu:
          wrong = counted(&offset, false, true);
          break;
        case kSibtStringsScsuFont:
          wrong = counted(&offset, true, true);
          break;
        case kSibtDuplicate:
          wrong = duplicate(&offset);
          break;
        case kSibtSkip1:
          // The type byte may have been the package's last, leaving offset equal to end_ and no
          // count to read.
          if (end_ - offset < 1) {
            wrong = kRunsOff;
            break;
          }
          // A skip only moves the counter: with nextId_ at 3 and a count of 5, ids 3 to 7 stay
          // without an entry and the next string gets id 8.
          nextId_ += bytes_[offset++];
          break;
        case kSibtSkip2:
          if (end_ - offset < 2) {
            wrong = kRunsOff;
            break;
          }
          nextId_ += le16(bytes_ + offset);
          offset += 2;
          break;
        case kSibtExt1:
        case kSibtExt2:
        case kSibtExt4:
          wrong = extended(type, block, &offset);
          break;
        default:
          // The length of an unknown block is unknown too, so there is no way to find the block
          // after it and the walk has to stop.
          return "unknown string block type " + hexValue(type, 2) + at(block);
      }
      if (wrong) {
        return *wrong + at(block);
      }
    }
  }

 private:
  bool fontId(size_t *offset) {
    if (end_ - *offset < 1) {
      return false;
    }
    ++*offset;
    return true;
  }

  void add(HiiString text) {
    // An id that does not fit in 16 bits is counted but its text is dropped; without this test the
    // cast would wrap and overwrite the string of a low id. Below the limit no id is written
    // twice, since nextId_ only grows.
    if (nextId_ <= 0xFFFF) {
      package_->strings[static_cast<uint16_t>(nextId_)] = std::move(text);
    }
    nextId_++;
  }

  std::optional<std::string> ucs2Strings(size_t *offset, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
      // The terminating NUL is found first, so that the text is built at
      // once and not a character at a time.
      size_t nul = *offset;
      // The search moves in whole characters from the string's start, so a zero byte that is half
      // of a character does not end it. For the bytes 41 00 42 00 00 00 it stops 4 bytes in,
      // giving two characters, and the next string starts 6 bytes in.
      while (end_ - nul >= 2 && le16(bytes_ + nul) != 0) {
        nul += 2;
      }
      if (end_ - nul < 2) {
        return "a UCS-2 string runs off the package's end";
      }
      HiiString string;
      string.text.resize((nul - *offset) / 2);
      for (char16_t &c : string.text) {
        c = le16(bytes_ + *offset);
        *offset += 2;
      }
      *offset = nul + 2;
      add(std::move(string));
    }
    return std::nullopt;
  }

  std::optional<std::string> scsuStrings(size_t *offset, uint64_t count) {
    for (uint64_t i = 0; i < count; i++) {
      // With no bytes left the search covers nothing and returns null, so a string that would
      // start at the package's end is refused as well.
      const void *found = std::memchr(bytes_ + *offset, 0, end_ - *offset);
      if (found == nullptr) {
        return "an SCSU string runs off the package's end";
      }
      size_t length = static_cast<const uint8_t *>(found) - (bytes_ + *offset);
      HiiString string;
      string.scsu = true;
      string.scsuBytes.assign(reinterpret_cast<const char *>(bytes_ + *offset), length);
      *offset += length + 1;
      add(std::move(string));
    }
    return std::nullopt;
  }

  // A block of several strings: [font id,] u16 count, the strings.
  std::optional<std::string> counted(size_t *offset, bool font, bool scsu) {
    // The order matters: fontId moves the offset past its byte before the two bytes of the count
    // are measured. The one font id stands for all strings of the block, and a count of 0 is
    // accepted and adds none.
    if ((font && !fontId(offset)) || end_ - *offset < 2) {
      return kRunsOff;
    }
    uint16_t count = le16(bytes_ + *offset);
    *offset += 2;
    return scsu ? scsuStrings(offset, count) : ucs2Strings(offset, count);
  }

  // The next id has the text of an earlier one; an id without text gives
  // none.
  std::optional<std::string> duplicate(size_t *offset) {
    if (end_ - *offset < 2) {
      return kRunsOff;
    }
    uint16_t original = le16(bytes_ + *offset);
    *offset += 2;
    // Only ids already walked are in the map, so a reference to a later id, or to the block's own,
    // finds nothing. The block still uses up its id, or every later string would get the wrong
    // one.
    auto it = package_->strings.find(original);
    if (it == package_->strings.end()) {
      nextId_++;
      return std::nullopt;
    }
    // The original is copied and not moved from, so the earlier id keeps its text.
    HiiString copy = it->second;
    add(std::move(copy));
    return std::nullopt;
  }

  // Extended blocks (fonts among them) carry their whole length and no
  // string.
  std::optional<std::string> extended(uint8_t type, size_t block, size_t *offset) {
    size_t head = type == kSibtExt1   ? kSibtExt1HeaderSize
                  : type == kSibtExt2 ? kSibtExt2HeaderSize
                                      : kSibtExt4HeaderSize;
    // Measured from the block's start, since the header size includes the type byte already read.
    if (end_ - block < head) {
      return kRunsOff;
    }
    const uint8_t *lengthField = bytes_ + block + 2;
    // The length field begins two bytes into the block and takes up the rest of the header, so its
    // width is the header size less 2.
    uint64_t length = loadLe(lengthField, head - 2);
    // A length below the header size would put the next block inside this one; a length of 0 would
    // lead back to the same block and the walk would never end.
    if (length < head) {
      return "an extended string block is shorter than its header";
    }
    // Compared with the bytes left, not by adding to the offset, so that a huge length cannot
    // overflow the sum.
    if (length > end_ - block) {
      return kRunsOff;
    }
    *offset = block + length;
    return std::nullopt;
  }

  const uint8_t *bytes_;
  size_t end_;
  HiiStringPackage *package_;
  // Ids start at 1. The counter is wider than an id so that it can run past 0xFFFF without
  // wrapping round to ids already given.
  uint64_t nextId_ = 1;
};

}  // namespace

bool sameLanguage(const std::string &a, const std::string &b) {
  // Folds ASCII letters only, independent of the locale: "en-US" equals "EN-us", while "en" and
  // "en-US" differ by their size.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); i++) {
    if (fold(a[i]) != fold(b[i])) {
      return false;
    }
  }
  return true;
}

std::string HiiStringPackage::secondaryLanguages() const {
  // For "en-US;en;fr" this gives "en;fr"; a package with a primary language alone gives an empty
  // string.
  size_t separator = languages.find(';');
  return separator == std::string::npos ? std::string() : languages.substr(separator + 1);
}

std::optional<std::string> parseStringPackage(const uint8_t *bytes, size_t length, HiiStringPackage *package) {
  *package = HiiStringPackage{};
  // The extra byte is the least a language code can take, its terminating NUL. This check comes
  // before any header field is read.
  if (length < kHiiStringFixedHeaderSize + 1) {
    return "the string package's " + std::to_string(length) + " bytes are shorter than its header";
  }
  uint32_t headerSize = le32(bytes + kHiiStringHdrSize);
  uint32_t blocks = le32(bytes + kHiiStringInfoOffset);
  if (headerSize < kHiiStringFixedHeaderSize + 1 || headerSize > length) {
    return "the string package's header size " + std::to_string(headerSize) + " is not between " +
           std::to_string(kHiiStringFixedHeaderSize + 1) + " and its length " + std::to_string(length);
  }
  // The search stops at the header's end, so a code without its NUL cannot run on into the string
  // blocks.
  const void *terminator = std::memchr(bytes + kHiiStringLanguage, 0, headerSize - kHiiStringLanguage);
  if (terminator == nullptr) {
    return "the string package's language code is not terminated inside its header";
  }
  // A start equal to the length passes here and is refused by the walk, which finds no end block.
  if (blocks < headerSize || blocks > length) {
    return "the string package's blocks start at " + std::to_string(blocks) + ", outside the package after its " +
           std::to_string(headerSize) + "-byte header";
  }
  package->languages.assign(reinterpret_cast<const char *>(bytes + kHiiStringLanguage),
                            static_cast<const uint8_t *>(terminator) - (bytes + kHiiStringLanguage));
  package->languageName = le16(bytes + kHiiStringLanguageName);
  return BlockWalker(bytes, length, package).walk(blocks);
}

std::optional<std::string> HiiStringPackageCache::parse(const uint8_t *bytes, size_t length,
                                                        SharedStringPackage *parsed) {
  for (const Entry &entry : entries_) {
    // All bytes are compared, package header included, so a hit is an exact match. The sizes are
    // tested first because std::equal reads as many bytes from the entry as the package has.
    if (entry.bytes.size() == length && std::equal(bytes, bytes + length, entry.bytes.begin())) {
      *parsed = SharedStringPackage(entry.parsed);
      return std::nullopt;
    }
  }
  auto package = std::make_shared<HiiStringPackage>();
  // A refused package leaves both the cache and *parsed as they were.
  if (auto wrong = parseStringPackage(bytes, length, package.get())) {
    return wrong;
  }
  // The entry keeps its own copy of the bytes, so later lookups do not depend on the caller's
  // buffer.
  Entry entry{std::vector<uint8_t>(bytes, bytes + length), package};
  if (entries_.size() < kEntries) {
    entries_.push_back(std::move(entry));
  } else {
    entries_[oldest_] = std::move(entry);
    // Entries are replaced in the order they were stored, and a hit does not renew one: the ninth
    // distinct package takes entry 0, the tenth entry 1. Lists that use a replaced parse still
    // share ownership of it.
    oldest_ = (oldest_ + 1) % kEntries;
  }
  *parsed = SharedStringPackage(std::move(package));
  return std::nullopt;
}

namespace {

// How many packages before the end package the list's headers give, as
// far as their lengths hold: room to reserve, not a check.
size_t packagesAhead(const uint8_t *bytes, uint32_t length) {
  size_t count = 0;
  for (size_t offset = kHiiListHeaderSize; length - offset >= kHiiPackageHeaderSize; count++) {
    const uint32_t word = le32(bytes + offset);
    const uint32_t packageLength = word & kHiiPackageLengthMask;
    // A length shorter than the header ends the count; a length of 0 would otherwise keep the loop
    // in place for ever. The caller must have checked that the list's length covers its header, or
    // length - offset would wrap.
    if (packageLength < kHiiPackageHeaderSize || packageLength > length - offset ||
        static_cast<uint8_t>(word >> kHiiPackageTypeShift) == kHiiTypeEnd) {
      break;
    }
    offset += packageLength;
  }
  return count;
}

}  // namespace

// Checks each package's header word before touching its body. The only way to succeed is an end
// package that closes the list exactly; after a refusal *list may hold the packages read so far.
std::optional<std::string> parsePackageList(const uint8_t *bytes, size_t available, HiiPackageListContent *list,
                                            HiiStringPackageCache *cache) {
  *list = HiiPackageListContent{};
  if (available < kHiiListHeaderSize) {
    return "the package list is shorter than its header";
  }
  const uint32_t length = le32(bytes + kHiiListLength);
  if (length < kHiiListHeaderSize || length > available) {
    return "the package list's length " + std::to_string(length) + " is not between its header's " +
           std::to_string(kHiiListHeaderSize) + " bytes and the " + std::to_string(available) + " bytes it has";
  }
  std::memcpy(&list->guid, bytes + kHiiListGuid, sizeof(EFI_GUID));
  // The count is bounded by the bytes really present, each counted package taking at least a
  // header, so a false length cannot cause a large reservation.
  list->packages.reserve(packagesAhead(bytes, length));
  size_t offset = kHiiListHeaderSize;
  for (;;) {
    if (length - offset < kHiiPackageHeaderSize) {
      return "the package list ends without an end package" + at(offset);
    }
    const uint32_t word = le32(bytes + offset);
    const uint32_t packageLength = word & kHiiPackageLengthMask;
    const uint8_t type = static_cast<uint8_t>(word >> kHiiPackageTypeShift);
    if (packageLength < kHiiPackageHeaderSize) {
      return "a package's length " + std::to_string(packageLength) + " is shorter than its header" + at(offset);
    }
    if (packageLength > length - offset) {
      return "a package of " + std::to_string(packageLength) + " bytes runs past the list's end" + at(offset);
    }
    if (type == kHiiTypeEnd) {
      if (packageLength != kHiiEndPackageSize) {
        return "the end package is " + std::to_string(packageLength) + " bytes, not 4" + at(offset);
      }
      // The end package must be the last thing in the list: with a length of 100, it has to start
      // at offset 96.
      if (offset + kHiiEndPackageSize != length) {
        return "the list's length goes " + std::to_string(length - offset - kHiiEndPackageSize) +
               " bytes past its end package";
      }
      return std::nullopt;
    }
    HiiPackage package;
    package.type = type;
    const uint8_t *start = bytes + offset;
    if (type == kHiiTypeAll) {
      return "a package has type 0, which only selects packages" + at(offset);
    }
    if (type == kHiiTypeGuid) {
      if (packageLength < kHiiGuidPackageHeaderSize) {
        return "a GUID package of " + std::to_string(packageLength) + " bytes has no room for its GUID" + at(offset);
      }
      std::memcpy(&package.guid, start + kHiiGuidPackageGuid, sizeof(EFI_GUID));
    }
    if (type == kHiiTypeStrings) {
      std::optional<std::string> wrong;
      if (cache != nullptr) {
        wrong = cache->parse(start, packageLength, &package.strings);
      } else {
        auto strings = std::make_shared<HiiStringPackage>();
        wrong = parseStringPackage(start, packageLength, strings.get());
        package.strings = SharedStringPackage(std::move(strings));
      }
      if (wrong) {
        // The message carries two offsets: the block's within the package, where there is one, and
        // the package's within the list.
        return *wrong + " (string package" + at(offset) + ")";
      }
    }
    package.bytes.assign(start, start + packageLength);
    list->packages.push_back(std::move(package));
    offset += packageLength;
  }
}

HiiPackage makePackage(uint8_t type, const std::vector<uint8_t> &body) {
  HiiPackage package;
  package.type = type;
  package.bytes.resize(kHiiPackageHeaderSize);
  // Length and type share one little-endian word, the length in the low 24 bits and counting the
  // header. A 20-byte body with type 8 gives 0x08000018.
  storeLe(package.bytes.data(), (kHiiPackageHeaderSize + body.size()) | (uint32_t{type} << kHiiPackageTypeShift), 4);
  package.bytes.insert(package.bytes.end(), body.begin(), body.end());
  return package;
}

size_t packageListImageSize(const HiiPackageListContent &list) {
  // Must count exactly what writePackageListImage writes, since the image buffer is sized by it.
  // The end package is added here because the content does not hold it.
  size_t size = kHiiListHeaderSize + kHiiEndPackageSize;
  for (const HiiPackage &package : list.packages) {
    size += package.bytes.size();
  }
  return size;
}

void writePackageListImage(const HiiPackageListContent &list, uint8_t *out) {
  std::memset(out, 0, kHiiListHeaderSize);
  std::memcpy(out + kHiiListGuid, &list.guid, sizeof(EFI_GUID));
  // The length includes the end package, as parsePackageList demands when an image is read back.
  storeLe(out + kHiiListLength, packageListImageSize(list), 4);
  out += kHiiListHeaderSize;
  for (const HiiPackage &package : list.packages) {
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (!package.bytes.empty()) {
      std::memcpy(out, package.bytes.data(), package.bytes.size());
      out += package.bytes.size();
    }
  }
  const uint8_t end[kHiiEndPackageSize] = {kHiiEndPackageSize, 0, 0, kHiiTypeEnd};
  std::memcpy(out, end, kHiiEndPackageSize);
}

std::vector<uint8_t> packageListImage(const HiiPackageListContent &list) {
  std::vector<uint8_t> image(packageListImageSize(list));
  writePackageListImage(list, image.data());
  return image;
}

}  // namespace sim
