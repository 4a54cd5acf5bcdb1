// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "hii_config_routing.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "config_transfer.h"
#include "hii_wire.h"
#include "sim/formats/bytes.h"
#include "sim/formats/guid_util.h"

namespace sim {

namespace {

// Routes configuration strings between callers of the protocol and the drivers that own the
// storages. A call enters through a thunk, is logged, and then either works on text alone or
// splits its input, finds the owner by the device path in each header and calls that driver.
// Extract and export also look up the storage in the registered forms and append the default
// values the owner's answer lacks. The call log and the cache of parsed forms outlive a call. An
// owner may call back in while it answers, so a log entry is reached by index and not by a kept
// reference.
constexpr size_t kDevicePathLimit = 0x10000;

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

bool inside(const Ranges &ranges, uint64_t offset, uint64_t width) {
  for (const auto &[begin, size] : ranges) {
    // Tests without adding, so large values cannot wrap. For the range (4, 8), offset 6 with width
    // 4 passes, since 4 <= 8 - 2, while offset 10 with width 4 fails, since only 2 bytes are left.
    // One range has to hold the whole span; two adjacent ranges are not joined.
    if (begin <= offset && offset - begin <= size && width <= size - (offset - begin)) {
      return true;
    }
  }
  return false;
}

// Where a pointer that the owner left inside its copy of a configuration
// stands in that configuration; 0 when it is anywhere else.
size_t positionIn(const std::u16string &copy, const CHAR16 *pointer) {
  const CHAR16 *begin = copy.c_str();
  // The position just past the last character counts as inside, since an owner that read the whole
  // string leaves its pointer on the terminator.
  if (pointer < begin || pointer > begin + copy.size()) {
    return 0;
  }
  return static_cast<size_t>(pointer - begin);
}

// The position of a syntax fault in the header of the configuration that
// starts at `begin`: the "&" that joins it to the one before.
size_t headerFaultAt(size_t begin) { return begin == 0 ? 0 : begin - 1; }

std::string selectorText(const AltConfigSelector &selector) {
  std::string text = "Guid " + (selector.guid ? guidToString(*selector.guid) : std::string("any"));
  text += ", Name " + (selector.name ? configUtf8(*selector.name) : std::string("any"));
  text += ", DevicePath " + (selector.path ? hexBytes(*selector.path) : std::string("any"));
  text += ", AltCfgId " + (selector.store ? hexDigits(*selector.store, 4) : std::string("none (current values)"));
  return text;
}

}  // namespace

// Walks the nodes by their own length fields until the node that ends the entire path, and returns
// a copy of the bytes with that end node included. A null path and a malformed one both give
// nothing, so a caller that must tell them apart has to test the pointer itself, as getAltConfig
// does.
std::optional<std::vector<uint8_t>> devicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *path) {
  if (path == nullptr) {
    return std::nullopt;
  }
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(path);
  size_t size = 0;
  while (true) {
    const uint8_t *node = bytes + size;
    size_t length = le16(node + kDevicePathNodeLength);
    // A length below the node header size is refused because a length of 0 would leave the walk on
    // the same node forever. The limit stops a path that has no end node.
    if (length < kDevicePathNodeHeaderSize || size + length > kDevicePathLimit) {
      return std::nullopt;
    }
    size += length;
    if (node[kDevicePathNodeType] == kDevicePathEndType &&
        node[kDevicePathNodeSubType] == kDevicePathEndEntireSubType) {
      return std::vector<uint8_t>(bytes, bytes + size);
    }
  }
}

HiiConfigRouting::HiiConfigRouting(ImageTable &images, Memory &memory, ProtocolDatabase &protocols,
                                   const HiiDatabase &database)
    : images_(images), memory_(memory), protocols_(protocols), database_(database) {
  // The protocol is a table of plain function pointers, so each member gets a static thunk that
  // finds its object again from the protocol pointer it is called with.
  slot_.protocol.ExtractConfig = extractConfigThunk;
  slot_.protocol.ExportConfig = exportConfigThunk;
  slot_.protocol.RouteConfig = routeConfigThunk;
  slot_.protocol.BlockToConfig = blockToConfigThunk;
  slot_.protocol.ConfigToBlock = configToBlockThunk;
  slot_.protocol.GetAltConfig = getAltConfigThunk;
}

// ---- Thunks ---------------------------------------------------------------------------

EFI_STATUS EFIAPI HiiConfigRouting::extractConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                       const CHAR16 *request, const CHAR16 **progress,
                                                       EFI_STRING *results) {
  // Null is turned away here because ownerOf has only this pointer to work from. The other thunks
  // follow the same pattern, and such a call leaves no log entry.
  return self ? Slot::ownerOf(self).extractConfig(request, progress, results) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiConfigRouting::exportConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                      EFI_STRING *results) {
  return self ? Slot::ownerOf(self).exportConfig(results) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiConfigRouting::routeConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                     const CHAR16 *configuration, const CHAR16 **progress) {
  return self ? Slot::ownerOf(self).routeConfig(configuration, progress) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiConfigRouting::blockToConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                       const CHAR16 *request, const UINT8 *block, UINTN blockSize,
                                                       EFI_STRING *config, const CHAR16 **progress) {
  return self ? Slot::ownerOf(self).blockToConfig(request, block, blockSize, config, progress) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiConfigRouting::configToBlockThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                       const CHAR16 *response, UINT8 *block, UINTN *blockSize,
                                                       const CHAR16 **progress) {
  return self ? Slot::ownerOf(self).configToBlock(response, block, blockSize, progress) : EFI_INVALID_PARAMETER;
}

EFI_STATUS EFIAPI HiiConfigRouting::getAltConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self,
                                                      const CHAR16 *response, const EFI_GUID *guid, const CHAR16 *name,
                                                      const EFI_DEVICE_PATH_PROTOCOL *devicePath,
                                                      const UINT16 *altCfgId, EFI_STRING *result) {
  return self ? Slot::ownerOf(self).getAltConfig(response, guid, name, devicePath, altCfgId, result)
              : EFI_INVALID_PARAMETER;
}

// ---- The log --------------------------------------------------------------------------

RoutingCall &HiiConfigRouting::log(const char *member, ConfigText input) {
  // Appends an entry with the member's name, the current image and the input text; status, output
  // and progress are filled in later by Finish. The reference returned is good only until the next
  // entry is appended, which may move the vector's storage.
  RoutingCall call;
  call.call = member;
  call.caller = images_.current();
  call.input = configUtf8(input);
  calls_.push_back(std::move(call));
  return calls_.back();
}

// A call's entry is made when it starts, so that the calls an owner makes
// while it answers follow it, and completed when it returns.
namespace {

// Completes the entry of one call and hands the status back, so a member can end with return
// finish(...). It holds an index because nested calls may append entries and move the earlier
// ones. The index must be taken right after log, while the new entry is still the last.
struct Finish {
  std::vector<RoutingCall> &calls;
  size_t index;
  const CHAR16 *input;
  const CHAR16 **progress = nullptr;
  EFI_STATUS operator()(EFI_STATUS status, std::u16string_view output = {}) {
    RoutingCall &call = calls[index];
    call.status = status;
    call.output = configUtf8(output);
    // The position is recorded only when the caller's pointer was set and does not lie before the
    // input. Members must therefore store *progress before they call finish, or the log misses it.
    if (progress != nullptr && *progress != nullptr && input != nullptr && *progress >= input) {
      call.progress = static_cast<size_t>(*progress - input);
    }
    return status;
  }
};

}  // namespace

// Copies text into a new pool buffer with a terminating NUL and passes it to the caller through
// *out. The buffer is allocated on behalf of the current image. When the allocation fails, *out is
// not touched, so members that promise a null result clear it beforehand.
EFI_STATUS HiiConfigRouting::poolString(std::u16string_view text, EFI_STRING *out) {
  void *buffer = nullptr;
  EFI_STATUS status =
      memory_.allocatePool(EfiBootServicesData, (text.size() + 1) * sizeof(CHAR16), images_.current(), &buffer);
  if (EFI_ERROR(status)) {
    return status;
  }
  CHAR16 *string = static_cast<CHAR16 *>(buffer);
  std::memcpy(string, text.data(), text.size() * sizeof(CHAR16));
  string[text.size()] = 0;
  *out = string;
  return EFI_SUCCESS;
}

// ---- Owners and their storages ---------------------------------------------------------

std::optional<HiiConfigRouting::Owner> HiiConfigRouting::ownerOf(const std::vector<uint8_t> &path) const {
  // Looks through the handles that carry the config access protocol for one whose device path has
  // the same bytes as the path asked for, end node included. A handle with an unreadable path
  // gives an empty optional, which never equals a path, so it is passed over. The first match with
  // a non-null interface wins.
  for (HandleObject *handle : protocols_.handlesWith(kHiiConfigAccessProtocolGuid)) {
    void *devicePath = nullptr;
    if (EFI_ERROR(protocols_.handleProtocol(handle, gEfiDevicePathProtocolGuid, &devicePath)) ||
        devicePathBytes(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(devicePath)) != path) {
      continue;
    }
    for (const InterfaceEntry &entry : handle->interfaces) {
      auto *access = static_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(entry.interface);
      if (sameGuid(entry.guid, kHiiConfigAccessProtocolGuid) && access != nullptr) {
        return Owner{handle, access, entry.owner};
      }
    }
  }
  return std::nullopt;
}

// Sends one configuration to its owner and stores the answer in *text. On failure *progress is a
// position within piece, not within the caller's whole string, so extractConfig adds the start of
// the piece. On success *progress is left alone, and a null answer becomes empty text, which both
// callers treat as nothing to add.
EFI_STATUS HiiConfigRouting::askOwner(const Owner &owner, std::u16string_view piece, std::u16string *text,
                                      size_t *progress) {
  if (owner.access->ExtractConfig == nullptr) {
    *progress = 0;
    return EFI_NOT_FOUND;
  }
  // The piece may be a view into a longer text with no NUL at its end, so the owner gets a
  // terminated copy. Its progress pointer refers to this copy, which must live until positionIn
  // has read it.
  std::u16string copy(piece);
  const CHAR16 *ownerProgress = nullptr;
  EFI_STRING ownerResults = nullptr;
  EFI_STATUS status = images_.runAs(owner.image, [&] {
    return owner.access->ExtractConfig(owner.access, copy.c_str(), &ownerProgress, &ownerResults);
  });
  if (EFI_ERROR(status)) {
    *progress = positionIn(copy, ownerProgress);
    return status;
  }
  text->clear();
  if (ownerResults != nullptr) {
    *text = configTextOf(ownerResults);
    // The owner's string belongs to this method once the call succeeds, and is freed as soon as
    // its text has been copied.
    memory_.freePool(ownerResults);
  }
  return status;
}

// A forms package whose opcodes do not read gives no form set.
HiiConfigRouting::FormSets HiiConfigRouting::formSetsOf(const HiiPackage &forms) const {
  // The cache is keyed by the full package bytes, so a package that changes simply misses and
  // nothing has to be invalidated. The same package registered again, or in another list, is found
  // without a second parse.
  for (const ParsedForms &known : parsedForms_) {
    if (known.bytes == forms.bytes) {
      return known.formSets;
    }
  }
  IfrForms parsed =
      parseIfrForms(forms.bytes.data() + kHiiPackageHeaderSize, forms.bytes.size() - kHiiPackageHeaderSize);
  FormSets formSets = std::make_shared<const std::vector<IfrFormSet>>(std::move(parsed.formSets));
  // Until the cache is full, entries are appended. After that oldestForms_ steps round the slots
  // and the entry there is replaced; form sets already handed out live on through their shared
  // pointer.
  if (parsedForms_.size() < kParsedFormsKept) {
    parsedForms_.push_back({forms.bytes, formSets});
  } else {
    parsedForms_[oldestForms_] = {forms.bytes, formSets};
    oldestForms_ = (oldestForms_ + 1) % kParsedFormsKept;
  }
  return formSets;
}

std::vector<HiiConfigRouting::FormSets> HiiConfigRouting::formSetsOf(const HiiRegisteredList &list) const {
  std::vector<FormSets> formSets;
  for (const HiiPackage &package : list.content.packages) {
    if (package.type == kHiiTypeForms) {
      formSets.push_back(formSetsOf(package));
    }
  }
  return formSets;
}

// Finds the buffer storage that a header names, searching only the lists registered with the
// owner's handle. Several drivers can use the same GUID and name, so the handle has to match as
// well.
std::optional<HiiConfigRouting::Storage> HiiConfigRouting::storageOf(EFI_HANDLE owner,
                                                                     const ConfigHeader &header) const {
  // Both fields are dereferenced below; a header whose GUID or name did not decode cannot name a
  // storage.
  if (!header.guid || !header.name) {
    return std::nullopt;
  }
  for (const HiiRegisteredList *list : database_.lists()) {
    if (list->driverHandle != owner) {
      continue;
    }
    for (const FormSets &formSets : formSetsOf(*list)) {
      for (const IfrFormSet &formSet : *formSets) {
        if (const IfrVarStore *store = formSet.bufferStore(*header.guid, *header.name)) {
          // The shared pointer goes along with the two raw pointers into its vector, so that a
          // cache slot replaced in the meantime does not leave them dangling.
          return Storage{formSets, &formSet, store};
        }
      }
    }
  }
  return std::nullopt;
}

// Builds one ALTCFG section for each default store of the form set that the owner's answer does
// not already cover. With default stores 0 and 1 and an answer that holds "&ALTCFG=0000" for this
// storage, only the section for 0001 is added. An empty requested list means no limit on offsets,
// which is how exportConfig asks for the whole storage.
std::u16string HiiConfigRouting::defaultSections(const IfrFormSet &formSet, const IfrVarStore &store,
                                                 std::u16string_view header, std::u16string_view answered,
                                                 const Ranges &requested) {
  std::set<uint16_t> answeredStores;
  for (const ConfigSection &section : parseConfigSections(answered)) {
    // Sections for another GUID or name are not counted, since an answer may speak of several
    // storages and one must not hide the defaults of another.
    if (section.altCfg && section.header.guid && sameGuid(*section.header.guid, store.guid) &&
        section.header.name == store.name) {
      answeredStores.insert(*section.altCfg);
    }
  }
  // Each store's defaults in the order of their offsets, as OVMF's routing
  // gives them (UEFI leaves the order open).
  std::vector<const IfrQuestion *> byOffset;
  byOffset.reserve(formSet.questions.size());
  for (const IfrQuestion &question : formSet.questions) {
    byOffset.push_back(&question);
  }
  // A stable sort keeps questions at the same offset in the order of the form set, so the output
  // is the same from run to run.
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [](const IfrQuestion *a, const IfrQuestion *b) { return a->varOffset < b->varOffset; });
  std::u16string sections;
  for (uint16_t id : formSet.defaultStores) {
    if (answeredStores.count(id) != 0) {
      continue;
    }
    // Each section starts with its own "&", so the result can be appended straight after a
    // non-empty answer. An id whose questions are all skipped still gives a header and ALTCFG with
    // no elements.
    sections += u'&';
    sections += header;
    sections += kCfgAltCfg;
    appendConfigHex(sections, id, kCfgAltCfgDigits);
    for (const IfrQuestion *entry : byOffset) {
      const IfrQuestion &question = *entry;
      std::optional<uint64_t> value = question.defaultFor(id);
      // Skips questions of other storages, questions without a default for this id, and those that
      // do not lie wholly in a requested range. A question that is only partly requested is left
      // out, never cut short.
      if (question.varStoreId != store.id || !value ||
          (!requested.empty() && !inside(requested, question.varOffset, question.width))) {
        continue;
      }
      uint8_t bytes[8];
      // The value goes through bytes in little-endian order because appendConfigElement writes the
      // last byte first: 0x1234 with width 2 is stored as 34 12 and appears as "1234".
      storeLe(bytes, *value, question.width);
      appendConfigElement(sections, question.varOffset, bytes, question.width);
    }
  }
  return sections;
}

// ---- Members that reach the owners -------------------------------------------------------

EFI_STATUS HiiConfigRouting::extractConfig(const CHAR16 *request, const CHAR16 **progress, EFI_STRING *results) {
  // Answers the configurations in text order and joins the answers with "&". The first fault ends
  // the call and drops what earlier owners answered; once the arguments have passed, *results is
  // null on such a failure and *progress points into the caller's own string.
  const ConfigText input = configViewOf(request);
  log("ExtractConfig", input);
  Finish finish{calls_, calls_.size() - 1, request, progress};
  if (progress == nullptr || results == nullptr) {
    // With results null, *progress has not been set by this call and may hold anything, so Finish
    // is kept from reading it.
    finish.progress = nullptr;
    return finish(EFI_INVALID_PARAMETER);
  }
  *results = nullptr;
  *progress = nullptr;
  if (request == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  // Owners run inside the loop, so the walk uses a private copy that does not depend on the
  // caller's buffer. Indexes into the copy are the same as in request, which lets the progress
  // pointers be built from them.
  const std::u16string text(input);
  std::u16string out;
  for (const ConfigPiece &piece : splitConfigurations(text)) {
    std::optional<ConfigHeader> header = parseConfigHeader(text, piece.begin);
    if (!header || !header->path) {
      *progress = request + headerFaultAt(piece.begin);
      return finish(EFI_INVALID_PARAMETER);
    }
    std::optional<Owner> owner = ownerOf(*header->path);
    if (!owner) {
      *progress = request + piece.begin;
      return finish(EFI_NOT_FOUND);
    }
    std::u16string_view configuration = std::u16string_view(text).substr(piece.begin, piece.end - piece.begin);
    std::u16string answer;
    size_t at = 0;
    EFI_STATUS status = askOwner(*owner, configuration, &answer, &at);
    if (EFI_ERROR(status)) {
      *progress = request + piece.begin + at;
      return finish(status);
    }
    if (answer.empty()) {
      continue;
    }
    // The sections repeat the header of the owner's response, which the
    // walk over the results compares with.
    std::optional<ConfigHeader> answerHeader = parseConfigHeader(answer, 0);
    // When the answer has no readable header, the request's header stands in. header->end is an
    // index into the whole text, so piece.begin is taken off to cut it from the piece.
    std::u16string_view headerText = answerHeader ? std::u16string_view(answer).substr(0, answerHeader->end)
                                                  : configuration.substr(0, header->end - piece.begin);
    // The elements asked for limit the defaults: "&OFFSET=4&WIDTH=2" gives the range (4, 2), and a
    // default at offset 8 is then left out. A bare header gives no ranges and so admits all
    // defaults.
    ConfigElements elements = parseConfigElements(text, header->end, piece.end, false);
    Ranges requested;
    for (const ConfigElement &element : elements.list) {
      requested.push_back({element.offset, element.width});
    }
    if (!out.empty()) {
      out += u'&';
    }
    out += answer;
    // When the text after the header does not read as elements, the owner's answer stands alone
    // without default sections.
    std::optional<Storage> storage = elements.ok ? storageOf(owner->handle, *header) : std::nullopt;
    if (storage) {
      out += defaultSections(*storage->formSet, *storage->store, headerText, answer, requested);
    }
  }
  // If this allocation fails, *results and *progress both stay null as set at the start, although
  // each owner has answered.
  EFI_STATUS status = poolString(out, results);
  if (EFI_ERROR(status)) {
    return finish(status);
  }
  *progress = request + text.size();
  return finish(EFI_SUCCESS, out);
}

// Asks for each buffer storage of the registered lists whose driver has a readable device path and
// an owner, with a bare header as the request so that the whole storage is meant. Lists and
// storages that cannot be served are skipped, so one failing driver does not spoil the export.
EFI_STATUS HiiConfigRouting::exportConfig(EFI_STRING *results) {
  log("ExportConfig", ConfigText());
  Finish finish{calls_, calls_.size() - 1, nullptr};
  if (results == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  *results = nullptr;
  std::u16string out;
  std::set<std::u16string> exported;
  for (const HiiRegisteredList *list : database_.lists()) {
    void *devicePath = nullptr;
    if (EFI_ERROR(protocols_.handleProtocol(list->driverHandle, gEfiDevicePathProtocolGuid, &devicePath))) {
      continue;
    }
    std::optional<std::vector<uint8_t>> path = devicePathBytes(static_cast<EFI_DEVICE_PATH_PROTOCOL *>(devicePath));
    std::optional<Owner> owner = path ? ownerOf(*path) : std::nullopt;
    if (!owner) {
      continue;
    }
    // The form sets are taken before any owner is asked: an owner may
    // change the list while it answers.
    for (const FormSets &formSets : formSetsOf(*list)) {
      for (const IfrFormSet &formSet : *formSets) {
        for (const IfrVarStore &store : formSet.varStores) {
          // Goes on only when the lookup by GUID and name leads back to this very store. Stores
          // the lookup does not return, such as a second one under the same GUID and name, are
          // passed over.
          if (formSet.bufferStore(store.guid, store.name) != &store) {
            continue;
          }
          std::u16string request = buildConfigHeader(store.guid, store.name, *path);
          // The header text holds GUID, name and path, so it serves as the key of a storage. One
          // described by several form sets or lists is asked for once, even if the first attempt
          // failed.
          if (!exported.insert(request).second) {
            continue;
          }
          std::u16string answer;
          size_t at = 0;
          if (EFI_ERROR(askOwner(*owner, request, &answer, &at)) || answer.empty()) {
            continue;
          }
          std::optional<ConfigHeader> answerHeader = parseConfigHeader(answer, 0);
          std::u16string_view headerText =
              answerHeader ? std::u16string_view(answer).substr(0, answerHeader->end) : std::u16string_view(request);
          if (!out.empty()) {
            out += u'&';
          }
          out += answer;
          out += defaultSections(formSet, store, headerText, answer, {});
        }
      }
    }
  }
  // With nothing to export the call still succeeds, and *results stays null instead of pointing to
  // an empty string.
  if (out.empty()) {
    return finish(EFI_SUCCESS);
  }
  EFI_STATUS status = poolString(out, results);
  return finish(status, EFI_ERROR(status) ? std::u16string_view() : std::u16string_view(out));
}

// Hands each configuration to its owner in text order. There is no rollback: when the second of
// three fails, the first has already been routed and the third is not tried, and *progress tells
// the caller how far it got.
EFI_STATUS HiiConfigRouting::routeConfig(const CHAR16 *configuration, const CHAR16 **progress) {
  const ConfigText input = configViewOf(configuration);
  log("RouteConfig", input);
  Finish finish{calls_, calls_.size() - 1, configuration, progress};
  if (progress == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  *progress = configuration;
  if (configuration == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  const std::u16string text(input);
  for (const ConfigPiece &piece : splitConfigurations(text)) {
    std::optional<ConfigHeader> header = parseConfigHeader(text, piece.begin);
    if (!header || !header->path) {
      *progress = configuration + headerFaultAt(piece.begin);
      return finish(EFI_INVALID_PARAMETER);
    }
    std::optional<Owner> owner = ownerOf(*header->path);
    if (!owner || owner->access->RouteConfig == nullptr) {
      *progress = configuration + piece.begin;
      return finish(EFI_NOT_FOUND);
    }
    std::u16string copy = text.substr(piece.begin, piece.end - piece.begin);
    const CHAR16 *ownerProgress = nullptr;
    EFI_STATUS status = images_.runAs(
        owner->image, [&] { return owner->access->RouteConfig(owner->access, copy.c_str(), &ownerProgress); });
    // The owner's position counts from the start of its copy. With a piece that starts at 100 and
    // an owner that stops 20 characters in, the caller's pointer lands on character 120.
    if (EFI_ERROR(status)) {
      *progress = configuration + piece.begin + positionIn(copy, ownerProgress);
      return finish(status);
    }
  }
  *progress = configuration + text.size();
  return finish(EFI_SUCCESS);
}

// ---- Members on text and bytes ---------------------------------------------------------

EFI_STATUS HiiConfigRouting::blockToConfig(const CHAR16 *request, const UINT8 *block, UINTN blockSize,
                                           EFI_STRING *config, const CHAR16 **progress) {
  const ConfigText text = configViewOf(request);
  // The reference from log is used at once, before another entry can be appended. The arguments
  // are recorded ahead of the checks, so a refused call shows them too.
  log("BlockToConfig", text).arguments = "BlockSize " + std::to_string(blockSize);
  Finish finish{calls_, calls_.size() - 1, request, progress};
  if (progress != nullptr) {
    *progress = request;
  }
  if (request == nullptr || block == nullptr || config == nullptr || progress == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  std::u16string out;
  size_t at = 0;
  EFI_STATUS status = blockToConfigText(text, block, blockSize, &out, &at);
  *progress = request + at;
  if (!EFI_ERROR(status)) {
    // The text is complete before any pool memory is requested, so a fault in the request
    // allocates nothing.
    status = poolString(out, config);
  }
  return finish(status, EFI_ERROR(status) ? std::u16string_view() : std::u16string_view(out));
}

EFI_STATUS HiiConfigRouting::configToBlock(const CHAR16 *response, UINT8 *block, UINTN *blockSize,
                                           const CHAR16 **progress) {
  const ConfigText text = configViewOf(response);
  RoutingCall &call = log("ConfigToBlock", text);
  call.arguments = blockSize ? "BlockSize " + std::to_string(*blockSize) : "BlockSize null";
  Finish finish{calls_, calls_.size() - 1, response, progress};
  if (progress != nullptr) {
    *progress = response;
  }
  if (response == nullptr || block == nullptr || blockSize == nullptr || progress == nullptr) {
    return finish(EFI_INVALID_PARAMETER);
  }
  // The conversion works on a 64-bit copy, and the caller's size changes only when the status
  // gives the new value a meaning: the last index written on success, the size needed when the
  // block is too small.
  uint64_t size = *blockSize;
  size_t at = 0;
  EFI_STATUS status = configToBlockText(text, block, &size, &at);
  *progress = response + at;
  if (status == EFI_SUCCESS || status == EFI_BUFFER_TOO_SMALL) {
    *blockSize = size;
  }
  finish(status);
  // This member returns no string, so the log shows the resulting size as its output. It is set
  // after finish, which would overwrite it with empty text.
  calls_[finish.index].output = "BlockSize " + std::to_string(*blockSize);
  return status;
}

EFI_STATUS HiiConfigRouting::getAltConfig(const CHAR16 *response, const EFI_GUID *guid, const CHAR16 *name,
                                          const EFI_DEVICE_PATH_PROTOCOL *devicePath, const UINT16 *altCfgId,
                                          EFI_STRING *result) {
  const ConfigText input = configViewOf(response);
  log("GetAltConfig", input);
  Finish finish{calls_, calls_.size() - 1, response};
  AltConfigSelector selector;
  if (guid != nullptr) {
    selector.guid = *guid;
  }
  if (name != nullptr) {
    selector.name = configTextOf(name);
  }
  if (altCfgId != nullptr) {
    selector.store = *altCfgId;
  }
  // An unreadable path leaves selector.path empty, which would match any path. The flag keeps that
  // apart from a null argument, and the call is refused instead of returning some other storage's
  // values.
  bool pathReadable = true;
  if (devicePath != nullptr) {
    selector.path = devicePathBytes(devicePath);
    pathReadable = selector.path.has_value();
  }
  calls_[finish.index].arguments = selectorText(selector) + (pathReadable ? "" : " (DevicePath malformed)");
  if (response == nullptr || result == nullptr || !pathReadable) {
    return finish(EFI_INVALID_PARAMETER);
  }
  std::u16string out;
  // The selection only reads the response and calls no owner, so it can work on the caller's
  // string directly, without the private copy that extractConfig makes.
  EFI_STATUS status = getAltConfigText(input, selector, &out);
  if (!EFI_ERROR(status)) {
    status = poolString(out, result);
  }
  return finish(status, EFI_ERROR(status) ? std::u16string_view() : std::u16string_view(out));
}

}  // namespace sim
