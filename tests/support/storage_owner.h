// SPDX-License-Identifier: BSD-2-Clause-Patent
// A storage's owner for the tests of the browser and the settings engine:
// a byte block behind an EFI_HII_CONFIG_ACCESS_PROTOCOL on a handle of its
// own that carries a device path. ExtractConfig and RouteConfig go through
// the platform's BlockToConfig and ConfigToBlock, as a driver's owner does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/firmware/firmware_protocol.h"
#include "sim/platform.h"
#include "support/ifr_test_support.h"

namespace test {

// A vendor hardware node whose GUID is sixteen bytes of `fill`, then the
// end node.
Bytes vendorPath(uint8_t fill);

// What a StorageOwner does beyond the plain block.
struct StorageOwnerOptions {
  // A request without "&OFFSET=" is answered for the whole block, and
  // Progress is left at the request's end.
  bool wholeBlock = false;
  // Answers the browser's Callback for a question, with its value; without
  // one, the protocol's Callback is null.
  std::function<EFI_STATUS(EFI_BROWSER_ACTION, EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE *)> callback;
};

class StorageOwner {
 public:
  // Installs the path and the protocol on a new handle.
  StorageOwner(sim::Platform &platform, Bytes path, Bytes bytes, StorageOwnerOptions options = {});
  const Bytes &path() const { return path_; }

  EFI_HANDLE handle = nullptr;
  Bytes block;
  // Each RouteConfig's configuration, in the order received.
  std::vector<std::u16string> routed;

 private:
  using Slot = sim::ProtocolSlot<EFI_HII_CONFIG_ACCESS_PROTOCOL, StorageOwner>;
  static EFI_STATUS EFIAPI extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *request,
                                   const CHAR16 **progress, EFI_STRING *results);
  static EFI_STATUS EFIAPI route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, const CHAR16 *configuration,
                                 const CHAR16 **progress);
  static EFI_STATUS EFIAPI callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *self, EFI_BROWSER_ACTION action,
                                    EFI_QUESTION_ID question, UINT8 type, EFI_IFR_TYPE_VALUE *value,
                                    EFI_BROWSER_ACTION_REQUEST *request);

  Bytes path_;
  StorageOwnerOptions options_;
  Slot slot_{this};
  EFI_HII_CONFIG_ROUTING_PROTOCOL *routing_;
};

}  // namespace test
