// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "other_form_sets.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/hii/config_text.h"
#include "sim/hii/hii_config_routing.h"
#include "sim/hii/hii_wire.h"
#include "sim/hii/ifr_parser.h"

namespace {

// Builds a number of small HII form sets, each as raw IFR bytes in a package list, and registers
// each on its own handle with a page object that answers for eight bytes of storage.
// addOtherFormSets wraps the plan's beforeEntry hook, which makes fresh pages on each boot and
// passes them to registerFormSet. The routing protocol then reaches a page through its access
// member, and the page hands the text conversion back to that same protocol.
// checkOtherFormSetsAnswer rebuilds the GUID and device path from the index alone, so it has to
// run after the hook and with no larger count.
constexpr uint16_t kVarStoreId = 1;
constexpr uint16_t kFormId = 1;
constexpr uint16_t kQuestionId = 1;
constexpr uint8_t kStorageSize = 8;
constexpr uint8_t kDefaultValue = 7;
const std::u16string kStoreName = u"OtherStore";

// A vendor hardware node of the form set's GUID, then the end node.
constexpr uint8_t kVendorNode[] = {0x01, 0x04, 0x14, 0x00};
constexpr uint8_t kEndNode[] = {0x7F, 0xFF, 0x04, 0x00};

using Bytes = std::vector<uint8_t>;

void put(Bytes &out, const void *bytes, size_t size) {
  const auto *p = static_cast<const uint8_t *>(bytes);
  out.insert(out.end(), p, p + size);
}
void put16(Bytes &out, uint16_t value) { out.insert(out.end(), {uint8_t(value), uint8_t(value >> 8)}); }

// One opcode: its header (the length with the scope bit) and its fields.
void opcode(Bytes &out, uint8_t op, bool scope, const Bytes &fields) {
  out.push_back(op);
  // The length counts the two header bytes and shares its byte with the scope bit. The form set
  // has 16 + 2 + 2 + 1 = 21 bytes of fields, so its length is 23. Fields must stay short enough
  // that the length never reaches the scope bit.
  out.push_back(static_cast<uint8_t>((sim::kIfrOpHeaderSize + fields.size()) | (scope ? sim::kIfrScopeBit : 0)));
  out.insert(out.end(), fields.begin(), fields.end());
}

// The form set: a standard default store, the buffer storage, and one form
// with a one-byte numeric question on the storage's byte 0 whose standard
// default is kDefaultValue.
Bytes formSetOpcodes(const EFI_GUID &guid) {
  Bytes ops;
  Bytes fields;
  put(fields, &guid, sizeof guid);
  put16(fields, 0);     // title
  put16(fields, 0);     // help
  fields.push_back(0);  // no class GUIDs
  opcode(ops, sim::kIfrOpFormSet, true, fields);
  opcode(ops, sim::kIfrOpDefaultStore, false, {0, 0, 0, 0});  // name 0, standard store
  fields.clear();
  put(fields, &guid, sizeof guid);
  put16(fields, kVarStoreId);
  put16(fields, kStorageSize);
  // The IFR holds the store name as single bytes with a terminating zero, while configuration
  // headers compare it as UTF-16, so the name must stay ASCII for both to agree.
  for (char16_t c : kStoreName) {
    fields.push_back(static_cast<uint8_t>(c));
  }
  fields.push_back(0);
  opcode(ops, sim::kIfrOpVarStore, false, fields);
  fields.clear();
  put16(fields, kFormId);
  put16(fields, 0);
  opcode(ops, sim::kIfrOpForm, true, fields);
  fields.clear();
  put16(fields, 0);  // prompt
  put16(fields, 0);  // help
  put16(fields, kQuestionId);
  put16(fields, kVarStoreId);
  put16(fields, 0);                                       // offset 0
  fields.insert(fields.end(), {0x00, 0x10, 0, 0xFF, 0});  // flags; one byte, decimal; minimum, maximum, step
  opcode(ops, sim::kIfrOpNumeric, true, fields);
  opcode(ops, sim::kIfrOpDefault, false, {0, 0, 0, kDefaultValue});  // standard store, one-byte value
  // Three opcodes above opened a scope, so three ends close them, innermost first. The default
  // sits before the first end because it belongs to the numeric.
  opcode(ops, sim::kIfrOpEnd, false, {});                            // the numeric
  opcode(ops, sim::kIfrOpEnd, false, {});                            // the form
  opcode(ops, sim::kIfrOpEnd, false, {});                            // the form set
  return ops;
}

Bytes packageList(const EFI_GUID &guid) {
  const Bytes ops = formSetOpcodes(guid);
  Bytes list;
  put(list, &guid, sizeof guid);
  // Leaves the length field after the GUID as zeros; it is filled in below, once the size of the
  // whole list is known.
  list.resize(sim::kHiiListHeaderSize);
  // A package header is one 32-bit word: the length, header included, in the low 24 bits and the
  // type in the top 8.
  const uint32_t formsHeader =
      static_cast<uint32_t>(sim::kHiiPackageHeaderSize + ops.size()) | uint32_t{sim::kHiiTypeForms} << 24;
  put(list, &formsHeader, sizeof formsHeader);
  list.insert(list.end(), ops.begin(), ops.end());
  const uint32_t endHeader = uint32_t{sim::kHiiEndPackageSize} | uint32_t{sim::kHiiTypeEnd} << 24;
  put(list, &endHeader, sizeof endHeader);
  const uint32_t length = static_cast<uint32_t>(list.size());
  std::memcpy(list.data() + sim::kHiiListLength, &length, sizeof length);
  return list;
}

// One other driver's page: its configuration access comes first, so that
// the protocol pointer the routing passes back is the page's.
struct OtherFormSet {
  EFI_HII_CONFIG_ACCESS_PROTOCOL access;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing;
  EFI_GUID guid;
  Bytes path;
  uint8_t storage[kStorageSize];

  static OtherFormSet &of(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self) {
    // Only in a standard-layout type does a pointer to the first member convert to a pointer to
    // the whole object, which the cast below relies on.
    static_assert(std::is_standard_layout_v<OtherFormSet>, "the protocol starts the page");
    return *reinterpret_cast<OtherFormSet *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(self));
  }

  bool ownsConfiguration(const CHAR16 *text) const {
    // Only the GUID and the store name decide ownership; the path in the header is not compared.
    // All pages share one store name, so the GUID tells them apart.
    std::optional<sim::ConfigHeader> header = sim::parseConfigHeader(sim::configTextOf(text), 0);
    return header && header->guid && std::memcmp(&*header->guid, &guid, sizeof guid) == 0 && header->name == kStoreName;
  }

  // A request without elements is answered for the whole storage.
  static EFI_STATUS EFIAPI extractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request,
                                         const CHAR16 **progress, EFI_STRING *results) {
    if (progress == nullptr || results == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    OtherFormSet &page = of(self);
    *progress = request;
    // A null request skips the ownership test and counts as a request for the whole storage.
    if (request != nullptr && !page.ownsConfiguration(request)) {
      return EFI_NOT_FOUND;
    }
    const bool whole = request == nullptr || sim::configTextOf(request).find(u"OFFSET") == std::u16string::npos;
    // Adds the one element a bare header lacks: offset 0, width 8, which covers the storage
    // exactly.
    const std::u16string built = sim::buildConfigHeader(page.guid, kStoreName, page.path) + sim::kCfgOffset + u"0" +
                                 sim::kCfgWidth + sim::configHex(kStorageSize, 1);
    const CHAR16 *asked = whole ? built.c_str() : request;
    // BlockToConfig reports its stop position inside the text it was given. For a whole request
    // that is the local string, gone on return, so the caller gets a position in its own request,
    // or null if it sent none.
    const CHAR16 *stopped = asked;
    EFI_STATUS status = page.routing->BlockToConfig(page.routing, asked, page.storage, kStorageSize, results, &stopped);
    *progress = whole ? (request == nullptr ? nullptr : request + sim::configTextOf(request).size()) : stopped;
    return status;
  }

  static EFI_STATUS EFIAPI routeConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                                       const CHAR16 **progress) {
    if (configuration == nullptr || progress == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    OtherFormSet &page = of(self);
    *progress = configuration;
    if (!page.ownsConfiguration(configuration)) {
      return EFI_NOT_FOUND;
    }
    // ConfigToBlock takes the size by pointer and may write to it, so it gets a local copy.
    UINTN size = kStorageSize;
    return page.routing->ConfigToBlock(page.routing, configuration, page.storage, &size, progress);
  }

  static EFI_STATUS EFIAPI callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    return EFI_UNSUPPORTED;
  }
};

// The index changes only the first field: index 2 gives 0x5A3C0002. The same index gives the same
// GUID every time, which lets the check find a page without holding it.
EFI_GUID formSetGuid(unsigned index) {
  return {0x5A3C0000u + index, 0x1D2E, 0x4F3A, {0x9B, 0x5C, 0x6E, 0x11, 0x22, 0x33, 0x44, 0x55}};
}

// Expects a newly made page, since put appends to the path and a second call would add nodes
// behind the end node. The GUID is set first because both the path and the package list contain
// it. The page must then stay at its address, as the installed interfaces point into it.
void registerFormSet(sim::Platform &platform, OtherFormSet &page, unsigned index) {
  page.access = {OtherFormSet::extractConfig, OtherFormSet::routeConfig, OtherFormSet::callback};
  page.routing = platform.hiiRouting().protocol();
  page.guid = formSetGuid(index);
  // The vendor node is 4 header bytes plus the 16-byte GUID, 20 in all, which is the 0x14 in its
  // length field.
  put(page.path, kVendorNode, sizeof kVendorNode);
  put(page.path, &page.guid, sizeof page.guid);
  put(page.path, kEndNode, sizeof kEndNode);
  std::memset(page.storage, 0, sizeof page.storage);
  const Bytes list = packageList(page.guid);
  platform.asImage(0, [&] {
    // A null handle asks for a new one; the second install adds to that handle, and the package
    // list is tied to it, so the forms lead to this page's access protocol.
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(platform.installProtocol(&handle, gEfiDevicePathProtocolGuid, page.path.data())) ||
        EFI_ERROR(platform.installProtocol(&handle, sim::kHiiConfigAccessProtocolGuid, &page.access))) {
      throw std::runtime_error("another form set's handle cannot be made");
    }
    EFI_HII_DATABASE_PROTOCOL *database = platform.hiiDatabase().protocol();
    EFI_HII_HANDLE hii = nullptr;
    if (EFI_ERROR(database->NewPackageList(database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(list.data()),
                                           handle, &hii))) {
      throw std::runtime_error("the HII database refuses another form set's package list");
    }
    return EFI_SUCCESS;
  });
}

}  // namespace

void checkOtherFormSetsAnswer(sim::Platform &platform, unsigned count) {
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing = platform.hiiRouting().protocol();
  for (unsigned i = 0; i < count; i++) {
    const EFI_GUID guid = formSetGuid(i);
    Bytes path;
    put(path, kVendorNode, sizeof kVendorNode);
    put(path, &guid, sizeof guid);
    put(path, kEndNode, sizeof kEndNode);
    // The request is a header without elements, which makes the page answer with its whole
    // storage. The path must equal the registered one byte for byte.
    const std::u16string request = sim::buildConfigHeader(guid, kStoreName, path);
    const CHAR16 *progress = nullptr;
    EFI_STRING results = nullptr;
    EFI_STATUS status =
        platform.asImage(0, [&] { return routing->ExtractConfig(routing, request.c_str(), &progress, &results); });
    const std::u16string answer = status == EFI_SUCCESS ? sim::configTextOf(results) : std::u16string();
    // Freed before the check below can throw, and whatever the status was.
    if (results != nullptr) {
      platform.memory().freePool(results);
    }
    // Sixteen zero digits are the eight storage bytes, still as registration cleared them. The
    // second text is the default 7 for the one byte at offset 0, which the page itself never
    // writes. Both literals must follow kStorageSize and kDefaultValue if those change.
    if (answer.find(u"&VALUE=0000000000000000") == std::u16string::npos ||
        answer.find(u"&ALTCFG=0000&OFFSET=0000&WIDTH=0001&VALUE=07") == std::u16string::npos) {
      throw std::runtime_error("another form set was not answered for: " + sim::configUtf8(answer) + " (" +
                               sim::statusName(status) + ")");
    }
  }
}

void addOtherFormSets(sim::BootPlan *plan, unsigned count) {
  // The hook shares ownership, so the pages live as long as any copy of it. Each page has its own
  // allocation because growing the vector would otherwise move pages whose addresses are already
  // installed.
  auto pages = std::make_shared<std::vector<std::unique_ptr<OtherFormSet>>>();
  auto before = plan->beforeEntry;
  plan->beforeEntry = [pages, count, before](sim::Platform &platform, sim::ImageRecord &image) {
    if (before) {
      before(platform, image);
    }
    // Destroys the pages of the previous boot, so nothing may still call through their protocols
    // by then.
    pages->clear();
    for (unsigned i = 0; i < count; i++) {
      pages->push_back(std::make_unique<OtherFormSet>());
      registerFormSet(platform, *pages->back(), i);
    }
  };
}
