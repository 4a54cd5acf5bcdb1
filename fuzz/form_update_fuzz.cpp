// SPDX-License-Identifier: BSD-2-Clause-Patent
// Form update on any exported list and any start buffer. The list goes to
// the emulated HII database's NewPackageList; where the database takes it,
// HiiFormUpdate exports it from there and hands its result back to the
// database's UpdatePackageList. A list the database refuses reaches
// HiiFormUpdate all the same, as the bytes an export stand-in returns:
// the update must hold up against any list a database hands it.
//
// Both ways the calls pass through a recording layer, which checks what the
// update gives back: a list whose length field is the exported list's own
// length plus the start buffer less its label, inside the pool block that
// holds it. A status other than success leaves the database untouched, and
// every pool buffer is released.
//
// Input: bytes 0-1 the form id, bytes 2-3 the start buffer's length S
// (little-endian, cut to what follows), then S bytes of start buffer, then
// the list. The form set is 5A5A...5A.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hii/form_update.h"
#include "platform/firmware_services.h"
#include "platform/platform_support.h"
#include "sim/hii/hii_database.h"
#include "support/driver_fixture.h"

namespace {

constexpr size_t kHeadBytes = 4;
constexpr size_t kListHeaderBytes = 20;
constexpr size_t kListLengthOffset = 16;

void check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

struct Run {
  EFI_HII_DATABASE_PROTOCOL *emulated;  // null: the export stand-in
  const uint8_t *list;                  // the stand-in's exported bytes
  size_t listSize;
  size_t inserted;  // start buffer less its label
  bool updated;
  EFI_STATUS updateStatus;
};
Run gRun;

EFI_STATUS EFIAPI Export(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle, UINTN *BufferSize,
                         EFI_HII_PACKAGE_LIST_HEADER *Buffer) {
  if (gRun.emulated != nullptr) {
    EFI_STATUS status = gRun.emulated->ExportPackageLists(gRun.emulated, Handle, BufferSize, Buffer);
    if (status == EFI_SUCCESS) {
      gRun.list = reinterpret_cast<const uint8_t *>(Buffer);
      gRun.listSize = *BufferSize;
    }
    return status;
  }
  if (*BufferSize < gRun.listSize) {
    *BufferSize = gRun.listSize;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, gRun.list, gRun.listSize);
  *BufferSize = gRun.listSize;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Update(const EFI_HII_DATABASE_PROTOCOL *, EFI_HII_HANDLE Handle,
                         const EFI_HII_PACKAGE_LIST_HEADER *List) {
  check(!gRun.updated);
  gRun.updated = true;
  const auto *bytes = reinterpret_cast<const uint8_t *>(List);
  const sim::Allocation *allocation = fuzz::board().memory().find(bytes);
  check(allocation != nullptr && fuzz::board().memory().contains(bytes, kListHeaderBytes));
  // The exported list was read for its own length, whatever followed it.
  check(gRun.listSize >= kListHeaderBytes);
  uint64_t length = le32(bytes + kListLengthOffset);
  check(length == le32(gRun.list + kListLengthOffset) + uint64_t{gRun.inserted});
  check(fuzz::board().memory().contains(bytes, length));
  gRun.updateStatus =
      gRun.emulated != nullptr ? gRun.emulated->UpdatePackageList(gRun.emulated, Handle, List) : EFI_SUCCESS;
  return gRun.updateStatus;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static EFI_HII_DATABASE_PROTOCOL recording = [] {
    FirmwareServicesConstructor(nullptr, fuzz::board().systemTable());
    EFI_HII_DATABASE_PROTOCOL protocol{};
    protocol.ExportPackageLists = Export;
    protocol.UpdatePackageList = Update;
    return protocol;
  }();
  if (size <= kHeadBytes) {
    return 0;
  }
  sim::Platform &board = fuzz::board();
  sim::HiiDatabase &database = board.hiiDatabase();
  database.reset();
  size_t live = board.memory().live().size();
  EFI_FORM_ID formId = static_cast<EFI_FORM_ID>(data[0] | (data[1] << 8));
  // At least one byte of list: an export hands back something.
  size_t startSize = std::min<size_t>(data[2] | (data[3] << 8), size - kHeadBytes - 1);
  const uint8_t *startBytes = data + kHeadBytes;
  const uint8_t *listBytes = startBytes + startSize;
  size_t listSize = size - kHeadBytes - startSize;

  // The start buffer and the list, each in a pool block of exactly its
  // size: the database bounds a list it is given by the block that holds it.
  void *startCopy = nullptr;
  void *listCopy = nullptr;
  check(board.memory().allocatePool(EfiBootServicesData, std::max<size_t>(startSize, 1), 0, &startCopy) == EFI_SUCCESS);
  check(board.memory().allocatePool(EfiBootServicesData, listSize, 0, &listCopy) == EFI_SUCCESS);
  std::memcpy(startCopy, startBytes, startSize);
  std::memcpy(listCopy, listBytes, listSize);
  IFR_OPCODE_BUFFER start{static_cast<UINT8 *>(startCopy), static_cast<UINTN>(startSize),
                          static_cast<UINTN>(startSize)};
  size_t label = startSize >= 2 ? (startBytes[1] & 0x7F) : 0;
  bool wholeLabel = label >= 2 && label <= startSize;

  EFI_HII_HANDLE hii = nullptr;
  gRun = Run{};
  gRun.inserted = wholeLabel ? startSize - label : 0;
  if (listSize >= kListHeaderBytes &&
      database.newPackageList(static_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(listCopy), nullptr, &hii) ==
          EFI_SUCCESS) {
    gRun.emulated = database.protocol();
  } else {
    gRun.list = static_cast<const uint8_t *>(listCopy);
    gRun.listSize = listSize;
  }
  uint64_t changes = database.changes();
  EFI_HII_DATABASE_PROTOCOL *saved = gHiiDatabase;
  gHiiDatabase = &recording;
  const EFI_GUID formSet = {0x5A5A5A5A, 0x5A5A, 0x5A5A, {0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}};
  EFI_STATUS status = HiiFormUpdate(hii, &formSet, formId, &start);
  gHiiDatabase = saved;

  if (!wholeLabel) {
    check(status == EFI_INVALID_PARAMETER && !gRun.updated);
  } else if (gRun.updated) {
    check(status == gRun.updateStatus);
  } else {
    check(status == EFI_NOT_FOUND || status == EFI_BAD_BUFFER_SIZE);
  }
  if (gRun.emulated != nullptr) {
    check(database.changes() == changes + (status == EFI_SUCCESS ? 1 : 0));
  }
  board.memory().freePool(startCopy);
  board.memory().freePool(listCopy);
  check(board.memory().live().size() == live);
  return 0;
}
