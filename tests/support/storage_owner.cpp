// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "support/storage_owner.h"

#include <gtest/gtest.h>

#include <utility>

#include "sim/hii/config_text.h"
#include "sim/hii/hii_config_routing.h"

namespace test {

// Serves configuration requests from a byte block held in the test. The constructor puts the
// static functions into slot_ and installs it beside the device path; each call then arrives with
// just the protocol pointer, from which Slot::ownerOf finds the object. Since route writes the
// block that extract reads, a later request sees what was routed. In the vendor node, length 0x14
// is 20: four header bytes and sixteen of fill.
Bytes vendorPath(uint8_t fill) {
  return Bytes{0x01, 0x04, 0x14, 0x00} + Bytes(16, fill) + Bytes{0x7F, 0xFF, 0x04, 0x00};
}

StorageOwner::StorageOwner(sim::Platform &platform, Bytes path, Bytes bytes, StorageOwnerOptions options)
    : block(std::move(bytes)),
      path_(std::move(path)),
      options_(std::move(options)),
      routing_(platform.hiiRouting().protocol()) {
  slot_.protocol.ExtractConfig = extract;
  slot_.protocol.RouteConfig = route;
  // Tests the member options_, because the parameter has already been moved from.
  slot_.protocol.Callback = options_.callback ? callback : nullptr;
  EXPECT_EQ(platform.installProtocol(&handle, gEfiDevicePathProtocolGuid, path_.data()), EFI_SUCCESS);
  EXPECT_EQ(platform.installProtocol(&handle, sim::kHiiConfigAccessProtocolGuid, &slot_.protocol), EFI_SUCCESS);
}

EFI_STATUS EFIAPI StorageOwner::extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request,
                                        const CHAR16 **progress, EFI_STRING *results) {
  StorageOwner &owner = Slot::ownerOf(self);
  if (!owner.options_.wholeBlock) {
    return owner.routing_->BlockToConfig(owner.routing_, request, owner.block.data(), owner.block.size(), results,
                                         progress);
  }
  std::u16string text(request);
  if (text.find(u"&OFFSET=") == std::u16string::npos) {
    text += u"&OFFSET=0&WIDTH=" + sim::configHex(owner.block.size(), 1);
  }
  // BlockToConfig is given text, a local copy, so the progress it sets cannot be handed on: it is
  // replaced by the end of the caller's own request.
  EFI_STATUS status = owner.routing_->BlockToConfig(owner.routing_, text.c_str(), owner.block.data(),
                                                    owner.block.size(), results, progress);
  *progress = request + std::u16string_view(request).size();
  return status;
}

EFI_STATUS EFIAPI StorageOwner::route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                                      const CHAR16 **progress) {
  StorageOwner &owner = Slot::ownerOf(self);
  // Recorded before it is parsed, so a configuration that ConfigToBlock refuses is listed too.
  owner.routed.emplace_back(configuration);
  UINTN size = owner.block.size();
  return owner.routing_->ConfigToBlock(owner.routing_, configuration, owner.block.data(), &size, progress);
}

EFI_STATUS EFIAPI StorageOwner::callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, EFI_BROWSER_ACTION action,
                                         EFI_QUESTION_ID question, UINT8, EFI_IFR_TYPE_VALUE *value,
                                         EFI_BROWSER_ACTION_REQUEST *) {
  // The constructor publishes this function only when options_.callback is set, so the call does
  // not meet an empty std::function.
  return Slot::ownerOf(self).options_.callback(action, question, value);
}

}  // namespace test
