// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform's EFI_HII_CONFIG_ROUTING_PROTOCOL. ExtractConfig and
// RouteConfig take each configuration of a multi-configuration to the
// owner of its storage: the handle whose device path is exactly the
// header's PATH and which carries EFI_HII_CONFIG_ACCESS_PROTOCOL. After
// each owner's response ExtractConfig, and ExportConfig for every buffer
// storage of every registered form set, add one "&ALTCFG=" section per
// default store that the storage's form set declares, holding the
// defaults that the registered IFR gives for that store, in the order of
// their offsets. BlockToConfig, ConfigToBlock and GetAltConfig work on
// their arguments alone (config_transfer.h). Every call, from any caller,
// is logged with its input, status and output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config_text.h"
#include "hii_database.h"
#include "ifr_parser.h"
#include "platform/uefi/uefi_hii.h"
#include "sim/firmware/firmware_protocol.h"
#include "sim/firmware/image_table.h"
#include "sim/firmware/memory.h"
#include "sim/firmware/protocol_database.h"

namespace sim {

// 330D4706-F2A0-4E4F-A369-B66FA8D54385, the protocol of a storage's owner.
inline constexpr EFI_GUID kHiiConfigAccessProtocolGuid = {
    0x330D4706, 0xF2A0, 0x4E4F, {0xA3, 0x69, 0xB6, 0x6F, 0xA8, 0xD5, 0x43, 0x85}};

// One call of a routing member as its caller made it.
struct RoutingCall {
  std::string call;       // the member's name, e.g. "ExtractConfig"
  int caller = 0;         // the calling image, 0 for the platform
  std::string input;      // the configuration text given ("" for ExportConfig)
  std::string arguments;  // the other arguments that matter: block size, GetAltConfig's selector
  EFI_STATUS status = EFI_SUCCESS;
  std::string output;              // the configuration text returned; ConfigToBlock: the block size after
  std::optional<size_t> progress;  // where Progress was left, as an index into the input
};

class HiiConfigRouting {
 public:
  HiiConfigRouting(ImageTable &images, Memory &memory, ProtocolDatabase &protocols, const HiiDatabase &database);
  HiiConfigRouting(const HiiConfigRouting &) = delete;
  HiiConfigRouting &operator=(const HiiConfigRouting &) = delete;

  EFI_HII_CONFIG_ROUTING_PROTOCOL *protocol() { return &slot_.protocol; }
  const std::vector<RoutingCall> &calls() const { return calls_; }
  // Back to a new platform's state: no calls logged.
  void reset() { calls_.clear(); }

  EFI_STATUS extractConfig(const CHAR16 *request, const CHAR16 **progress, EFI_STRING *results);
  EFI_STATUS exportConfig(EFI_STRING *results);
  EFI_STATUS routeConfig(const CHAR16 *configuration, const CHAR16 **progress);
  EFI_STATUS blockToConfig(const CHAR16 *request, const UINT8 *block, UINTN blockSize, EFI_STRING *config,
                           const CHAR16 **progress);
  EFI_STATUS configToBlock(const CHAR16 *response, UINT8 *block, UINTN *blockSize, const CHAR16 **progress);
  EFI_STATUS getAltConfig(const CHAR16 *response, const EFI_GUID *guid, const CHAR16 *name,
                          const EFI_DEVICE_PATH_PROTOCOL *devicePath, const UINT16 *altCfgId, EFI_STRING *result);

 private:
  using Slot = ProtocolSlot<EFI_HII_CONFIG_ROUTING_PROTOCOL, HiiConfigRouting>;
  static EFI_STATUS EFIAPI extractConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, const CHAR16 *request,
                                              const CHAR16 **progress, EFI_STRING *results);
  static EFI_STATUS EFIAPI exportConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, EFI_STRING *results);
  static EFI_STATUS EFIAPI routeConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, const CHAR16 *configuration,
                                            const CHAR16 **progress);
  static EFI_STATUS EFIAPI blockToConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, const CHAR16 *request,
                                              const UINT8 *block, UINTN blockSize, EFI_STRING *config,
                                              const CHAR16 **progress);
  static EFI_STATUS EFIAPI configToBlockThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, const CHAR16 *response,
                                              UINT8 *block, UINTN *blockSize, const CHAR16 **progress);
  static EFI_STATUS EFIAPI getAltConfigThunk(const EFI_HII_CONFIG_ROUTING_PROTOCOL *self, const CHAR16 *response,
                                             const EFI_GUID *guid, const CHAR16 *name,
                                             const EFI_DEVICE_PATH_PROTOCOL *devicePath, const UINT16 *altCfgId,
                                             EFI_STRING *result);

  struct Owner {
    EFI_HANDLE handle;
    EFI_HII_CONFIG_ACCESS_PROTOCOL *access;
    int image;
  };
  std::optional<Owner> ownerOf(const std::vector<uint8_t> &path) const;
  // The form sets of a forms package. A parse depends on the package's
  // bytes alone, so the last few are kept by those bytes: a driver
  // registers the same forms at every boot, and the routing reads them at
  // every request.
  using FormSets = std::shared_ptr<const std::vector<IfrFormSet>>;
  FormSets formSetsOf(const HiiPackage &forms) const;
  // Those of each forms package of a list, in package order.
  std::vector<FormSets> formSetsOf(const HiiRegisteredList &list) const;
  // The registered form set that declares the buffer storage of that GUID
  // and name, in a package list registered for the owner's handle.
  struct Storage {
    FormSets formSets;  // what holds the form set
    const IfrFormSet *formSet;
    const IfrVarStore *store;
  };
  std::optional<Storage> storageOf(EFI_HANDLE owner, const ConfigHeader &header) const;
  // The owner's ExtractConfig on one configuration; *text receives its
  // results and *progress, on failure, where it stopped in `piece`.
  EFI_STATUS askOwner(const Owner &owner, std::u16string_view piece, std::u16string *text, size_t *progress);
  // "&" header "&ALTCFG=" store and the defaults, for each default store
  // of the form set that `answered` does not already carry; `requested`
  // limits them to the ranges a request named.
  static std::u16string defaultSections(const IfrFormSet &formSet, const IfrVarStore &store, std::u16string_view header,
                                        std::u16string_view answered,
                                        const std::vector<std::pair<uint64_t, uint64_t>> &requested);
  // A new pool string of the caller's holding `text`.
  EFI_STATUS poolString(std::u16string_view text, EFI_STRING *out);
  RoutingCall &log(const char *member, ConfigText input);

  ImageTable &images_;
  Memory &memory_;
  ProtocolDatabase &protocols_;
  const HiiDatabase &database_;
  Slot slot_{this};
  std::vector<RoutingCall> calls_;
  struct ParsedForms {
    std::vector<uint8_t> bytes;  // the forms package, its header included
    FormSets formSets;
  };
  static constexpr size_t kParsedFormsKept = 8;
  mutable std::vector<ParsedForms> parsedForms_;
  mutable size_t oldestForms_ = 0;  // the entry a new one replaces once all are taken
};

// The bytes of a device path, its end node included; nothing when a node
// is shorter than its header or the path runs on for more than 64 KiB.
std::optional<std::vector<uint8_t>> devicePathBytes(const EFI_DEVICE_PATH_PROTOCOL *path);

}  // namespace sim
