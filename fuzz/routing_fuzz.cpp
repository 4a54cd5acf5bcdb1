// SPDX-License-Identifier: BSD-2-Clause-Patent
// The emulated configuration routing's own parsers on any text: the
// splitting of a multi-configuration, BlockToConfig, ConfigToBlock and
// GetAltConfig, and the same bytes as the opcodes of a forms package to
// the routing's IFR reading. The blocks sit in heap buffers of exactly their size, so
// that a byte read or written outside them is caught. What is checked:
// positions lie inside the text; the pieces of a split are in order and
// each after the first starts at "GUID="; a refused ConfigToBlock leaves
// its block as it was and one refused for size asks for more; the text
// BlockToConfig writes for a block reads back into the same bytes;
// GetAltConfig's answer starts with a header; refused IFR gives no form
// sets, and every question read has a storage width of 1, 2, 4 or 8.
//
// Input: byte 0 holds the block size (low six bits), byte 1 the store
// GetAltConfig asks for (0xFF: the current values); then the text, one
// character per byte.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sim/hii/config_text.h"
#include "sim/hii/config_transfer.h"
#include "sim/hii/ifr_parser.h"

namespace {

constexpr size_t kHeadBytes = 2;
constexpr uint8_t kBlockSizeMask = 0x3F;
constexpr uint8_t kCurrentValues = 0xFF;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void splitting(sim::ConfigText text) {
  size_t previousEnd = 0;
  bool first = true;
  for (const sim::ConfigPiece &piece : sim::splitConfigurations(text)) {
    check(piece.begin <= piece.end && piece.end <= text.size());
    check(first ? piece.begin == 0 : piece.begin == previousEnd + 1 && sim::startsWithAt(text, piece.begin, u"GUID="));
    previousEnd = piece.end;
    first = false;
  }
  check(previousEnd == text.size());
  for (const sim::ConfigSection &section : sim::parseConfigSections(text)) {
    check(section.header.begin < section.header.end && section.header.end <= section.bodyBegin &&
          section.bodyBegin <= section.end && section.end <= text.size());
  }
}

void toBlock(sim::ConfigText text, size_t size) {
  std::vector<uint8_t> block(size, 0xA5);
  uint64_t blockSize = size;
  size_t progress = ~size_t{0};
  EFI_STATUS status = sim::configToBlockText(text, block.data(), &blockSize, &progress);
  check(progress <= text.size());
  if (status != EFI_SUCCESS) {
    check(block == std::vector<uint8_t>(size, 0xA5));
  }
  if (status == EFI_BUFFER_TOO_SMALL) {
    check(blockSize > size);
  } else if (status == EFI_SUCCESS) {
    check(blockSize <= size);
  } else {
    check(status == EFI_INVALID_PARAMETER && blockSize == size);
  }
}

void fromBlock(sim::ConfigText text, size_t size) {
  std::vector<uint8_t> block(size);
  for (size_t i = 0; i < size; i++) {
    block[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  std::u16string config;
  size_t progress = ~size_t{0};
  EFI_STATUS status = sim::blockToConfigText(text, block.data(), block.size(), &config, &progress);
  check(progress <= text.size());
  if (status != EFI_SUCCESS) {
    check(status == EFI_INVALID_PARAMETER || status == EFI_DEVICE_ERROR);
    return;
  }
  std::vector<uint8_t> copy(block);
  uint64_t copySize = copy.size();
  check(sim::configToBlockText(config, copy.data(), &copySize, &progress) == EFI_SUCCESS);
  check(copy == block && progress == config.size());
}

void alternative(sim::ConfigText text, uint8_t store) {
  std::vector<sim::ConfigSection> sections = sim::parseConfigSections(text);
  sim::AltConfigSelector selector;
  if (store != kCurrentValues) {
    selector.store = store;
  }
  if (!sections.empty()) {
    selector.guid = sections.back().header.guid;
    selector.name = sections.back().header.name;
    selector.path = sections.back().header.path;
  }
  std::u16string result;
  if (sim::getAltConfigText(text, selector, &result) == EFI_SUCCESS) {
    check(sim::parseConfigHeader(result, 0).has_value());
  }
}

void forms(const uint8_t *data, size_t size) {
  std::vector<uint8_t> opcodes(data, data + size);
  sim::IfrForms parsed = sim::parseIfrForms(opcodes.data(), opcodes.size());
  check(parsed.error.empty() || parsed.formSets.empty());
  for (const sim::IfrFormSet &formSet : parsed.formSets) {
    for (const sim::IfrQuestion &question : formSet.questions) {
      check(question.width == 1 || question.width == 2 || question.width == 4 || question.width == 8);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < kHeadBytes) {
    return 0;
  }
  size_t blockSize = data[0] & kBlockSizeMask;
  std::u16string text(data + kHeadBytes, data + size);
  splitting(text);
  toBlock(text, blockSize);
  fromBlock(text, blockSize);
  alternative(text, data[1]);
  forms(data, size);
  return 0;
}
