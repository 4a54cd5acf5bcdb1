// SPDX-License-Identifier: BSD-2-Clause-Patent
// Package-list registration, the handle listing and string retrieval over
// the HII database and string protocols.
#include "hii_strings.h"

#include "../platform/base_lib.h"
#include "../platform/firmware_services.h"
#include "../platform/platform_support.h"

// A package array starts with its own total size, these bytes included.
static constexpr UINTN kArraySizeBytes = 4;
static constexpr UINT32 kPackageLengthLimit = 0xFFFFFFFFu;

// A zero-filled buffer for Size bytes that a service fills, with room for
// one more zero Unit after them: Size is rounded up to whole units, so a
// reader that walks the buffer unit by unit until a zero unit stays inside
// it even when the service leaves its result unterminated. Unit is the
// size of a character or a handle, a power of two. Null when the size
// cannot be represented or allocated.
static VOID *AllocateTerminated(UINTN Size, UINTN Unit) {
  if (Size > (UINTN)-1 - 2 * Unit) {
    return nullptr;
  }
  UINTN Rounded = (Size + Unit - 1) & ~(Unit - 1);
  return PoolAllocateZero(Rounded + Unit);
}

// An array's size word, read unaligned by a copy the compiler turns into
// one load in place, where LoadU32 stays a call.
static UINT32 ArraySizeOf(const VOID *Array) {
  UINT32 Size;
  __builtin_memcpy(&Size, Array, sizeof(Size));
  return Size;
}

EFI_HII_HANDLE HiiPackageListRegister(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle,
                                      const VOID *const *Arrays) {
  if (Arrays[0] == nullptr || gHiiDatabase == nullptr) {
    return nullptr;
  }
  // Counted in 64 bits against the list header's 32-bit length: a size word
  // below its own four bytes, or arrays too large for one list, refuse the
  // registration instead of wrapping into a short buffer.
  UINT64 PackagesSize = 0;
  for (const VOID *const *Array = Arrays; *Array != nullptr; Array++) {
    UINT32 ArraySize = ArraySizeOf(*Array);
    if (ArraySize < kArraySizeBytes) {
      return nullptr;
    }
    PackagesSize += ArraySize - kArraySizeBytes;
  }
  UINT64 ListSize = PackagesSize + sizeof(EFI_HII_PACKAGE_LIST_HEADER) + EFI_HII_PACKAGE_END_SIZE;
  if (PackagesSize == 0 || ListSize > kPackageLengthLimit) {
    return nullptr;
  }
  UINT8 *List = (UINT8 *)PoolAllocateZero((UINTN)ListSize);
  if (List == nullptr) {
    return nullptr;
  }
  EFI_HII_PACKAGE_LIST_HEADER *Header = (EFI_HII_PACKAGE_LIST_HEADER *)List;
  GuidCopy(&Header->PackageListGuid, PackageListGuid);
  StoreU32(&Header->PackageLength, (UINT32)ListSize);
  UINT8 *Next = List + sizeof(EFI_HII_PACKAGE_LIST_HEADER);
  for (const VOID *const *Array = Arrays; *Array != nullptr; Array++) {
    UINTN Size = ArraySizeOf(*Array) - kArraySizeBytes;
    MemCopy(Next, (const UINT8 *)*Array + kArraySizeBytes, Size);
    Next += Size;
  }
  StoreU32(Next, HiiPackageHeaderValue(EFI_HII_PACKAGE_END_SIZE, EFI_HII_PACKAGE_END));

  EFI_HII_HANDLE HiiHandle = nullptr;
  if (EFI_ERROR(gHiiDatabase->NewPackageList(gHiiDatabase, Header, DeviceHandle, &HiiHandle))) {
    HiiHandle = nullptr;
  }
  PoolFree(List);
  return HiiHandle;
}

EFI_STATUS HiiPackageListExport(EFI_HII_HANDLE HiiHandle, UINT8 **List, UINTN *Size) {
  *List = nullptr;
  UINTN Exported = 0;
  EFI_STATUS Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Exported, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  UINTN Allocated = Exported;
  UINT8 *Buffer = (UINT8 *)PoolAllocateZero(Allocated);
  if (Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gHiiDatabase->ExportPackageLists(gHiiDatabase, HiiHandle, &Exported, (EFI_HII_PACKAGE_LIST_HEADER *)Buffer);
  if (EFI_ERROR(Status)) {
    PoolFree(Buffer);
    return Status;
  }
  // What was exported is no more than the block it went into.
  *Size = Exported < Allocated ? Exported : Allocated;
  *List = Buffer;
  return EFI_SUCCESS;
}

// What a sized query asks about; each query reads the fields it needs.
struct HII_QUERY {
  const CHAR8 *Language;
  EFI_HII_HANDLE HiiHandle;
  EFI_STRING_ID StringId;
};

// One service call that fills Buffer with at most *Size bytes, or answers
// EFI_BUFFER_TOO_SMALL with the size it needs in *Size.
typedef EFI_STATUS (*HII_SIZED_QUERY)(const HII_QUERY *Query, UINTN *Size, VOID *Buffer);

// Asks Query for its size with no room, then fills a new buffer of that
// size with room for one more zero Unit (AllocateTerminated). Null when the
// size query answers anything but EFI_BUFFER_TOO_SMALL, the buffer cannot
// be had or the second answer is an error.
static VOID *FetchTerminated(HII_SIZED_QUERY Query, const HII_QUERY *Arguments, UINTN Unit) {
  UINT64 Scratch = 0;
  UINTN Size = 0;
  if (Query(Arguments, &Size, &Scratch) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  VOID *Buffer = AllocateTerminated(Size, Unit);
  if (Buffer == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(Query(Arguments, &Size, Buffer))) {
    PoolFree(Buffer);
    return nullptr;
  }
  return Buffer;
}

static EFI_STATUS ListHandles(const HII_QUERY *, UINTN *Size, VOID *Buffer) {
  return gHiiDatabase->ListPackageLists(gHiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, nullptr, Size,
                                        (EFI_HII_HANDLE *)Buffer);
}

static EFI_STATUS GetLanguages(const HII_QUERY *Query, UINTN *Size, VOID *Buffer) {
  return gHiiString->GetLanguages(gHiiString, Query->HiiHandle, (CHAR8 *)Buffer, Size);
}

// A string the service reports as not in that language comes back with
// whatever the service filled in. A size query answered so is still not
// EFI_BUFFER_TOO_SMALL and fetches nothing.
static EFI_STATUS GetString(const HII_QUERY *Query, UINTN *Size, VOID *Buffer) {
  EFI_STATUS Status = gHiiString->GetString(gHiiString, Query->Language, Query->HiiHandle, Query->StringId,
                                            (CHAR16 *)Buffer, Size, nullptr);
  return Status == EFI_INVALID_LANGUAGE ? EFI_SUCCESS : Status;
}

// PlatformLang; its buffer keeps two zero bytes after the text, as
// VariableReadAlloc's does, so a language stored without its terminator
// still ends.
static EFI_STATUS GetPlatformLanguage(const HII_QUERY *, UINTN *Size, VOID *Buffer) {
  return gRuntimeServices->GetVariable((CHAR16 *)u"PlatformLang", (EFI_GUID *)&gEfiGlobalVariableGuid, nullptr, Size,
                                       Buffer);
}

EFI_HII_HANDLE *HiiHandleListAll() {
  if (gHiiDatabase == nullptr) {
    return nullptr;
  }
  // The extra unit is the null entry that ends the list; the database is
  // given only the size it asked for, so it cannot fill that entry.
  return (EFI_HII_HANDLE *)FetchTerminated(ListHandles, nullptr, sizeof(EFI_HII_HANDLE));
}

// The languages of Query's package list; the query's other fields are not
// read.
static CHAR8 *FetchLanguages(const HII_QUERY *Query) {
  return (CHAR8 *)FetchTerminated(GetLanguages, Query, sizeof(CHAR8));
}

CHAR8 *HiiLanguagesGet(EFI_HII_HANDLE HiiHandle) {
  if (gHiiString == nullptr) {
    return nullptr;
  }
  const HII_QUERY Query = {nullptr, HiiHandle, 0};
  return FetchLanguages(&Query);
}

// Not inlined: in its one caller its locals would join the caller's and
// spill to the stack, which costs the setup image more bytes than the call.
__attribute__((noinline)) CHAR16 *HiiStringGet(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId) {
  if (gHiiString == nullptr) {
    return nullptr;
  }
  // One query for the languages and then the string: the language is
  // filled in once it is chosen.
  HII_QUERY Query = {nullptr, HiiHandle, StringId};
  CHAR8 *Supported = FetchLanguages(&Query);
  if (Supported == nullptr) {
    return nullptr;
  }
  // A missing PlatformLang leaves the platform language null; its status
  // says nothing more.
  CHAR8 *PlatformLanguage = (CHAR8 *)FetchTerminated(GetPlatformLanguage, nullptr, sizeof(CHAR16));
  // Supported is its own last candidate, so its first entry is chosen when
  // the platform language is missing or matches nothing.
  const CHAR8 *const Candidates[] = {PlatformLanguage, Supported, nullptr};
  CHAR8 *Best = LanguageSelectBest(Supported, PlatformLanguage != nullptr ? Candidates : Candidates + 1);
  CHAR16 *String = nullptr;
  if (Best != nullptr) {
    Query.Language = Best;
    String = (CHAR16 *)FetchTerminated(GetString, &Query, sizeof(CHAR16));
  }
  if (PlatformLanguage != nullptr) {
    PoolFree(PlatformLanguage);
  }
  PoolFree(Supported);
  return String;
}
