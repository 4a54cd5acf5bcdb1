// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's resource arrays are assembled by the compiler: each
// array's source is a constexpr function that writes its packages through
// this byte writer, and the image holds only the finished bytes. The writer
// first runs over a source to count its bytes, then fills an array of
// exactly the size the source is held to.
#pragma once

#include "setup_resources.h"

// A source that runs past its array, leaves part of it unwritten, writes
// an opcode of another length than it declares, or gives text that its
// encoding cannot hold reaches one of these; not being constexpr, each
// stops the compile where it is reached.
inline VOID SioResourceOverflow() {}
inline VOID SioResourceShort() {}
inline VOID SioResourceBadLength() {}
inline VOID SioResourceBadText() {}

// With Bytes null the writer only counts.
struct SIO_RESOURCE_WRITER {
  UINT8 *Bytes;
  UINTN Capacity;
  UINTN Size;
};

constexpr VOID ResourcePutU8(SIO_RESOURCE_WRITER *Out, UINT8 Value) {
  if (Out->Bytes != nullptr) {
    if (Out->Size >= Out->Capacity) {
      SioResourceOverflow();
    }
    Out->Bytes[Out->Size] = Value;
  }
  Out->Size++;
}

constexpr VOID ResourcePutU16(SIO_RESOURCE_WRITER *Out, UINT16 Value) {
  ResourcePutU8(Out, (UINT8)Value);
  ResourcePutU8(Out, (UINT8)(Value >> 8));
}

constexpr VOID ResourcePutU32(SIO_RESOURCE_WRITER *Out, UINT32 Value) {
  ResourcePutU16(Out, (UINT16)Value);
  ResourcePutU16(Out, (UINT16)(Value >> 16));
}

// Data1, Data2 and Data3 little-endian, then the eight bytes of Data4.
constexpr VOID ResourcePutGuid(SIO_RESOURCE_WRITER *Out, const EFI_GUID &Guid) {
  ResourcePutU32(Out, Guid.Data1);
  ResourcePutU16(Out, Guid.Data2);
  ResourcePutU16(Out, Guid.Data3);
  for (UINT8 Byte : Guid.Data4) {
    ResourcePutU8(Out, Byte);
  }
}

constexpr VOID ResourcePutZeros(SIO_RESOURCE_WRITER *Out, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    ResourcePutU8(Out, 0);
  }
}

constexpr UINTN ResourceAsciiSize(const CHAR8 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0) {
    Length++;
  }
  return Length + 1;
}

// The text and its NUL.
constexpr VOID ResourcePutAscii(SIO_RESOURCE_WRITER *Out, const CHAR8 *Text) {
  for (UINTN Index = 0; Index < ResourceAsciiSize(Text); Index++) {
    ResourcePutU8(Out, (UINT8)Text[Index]);
  }
}

// UCS-2 code units, little-endian, and the 16-bit NUL.
constexpr VOID ResourcePutUcs2(SIO_RESOURCE_WRITER *Out, const CHAR16 *Text) {
  for (; *Text != 0; Text++) {
    ResourcePutU16(Out, *Text);
  }
  ResourcePutU16(Out, 0);
}

constexpr VOID ResourcePatchU32(SIO_RESOURCE_WRITER *Out, UINTN Offset, UINT32 Value) {
  if (Out->Bytes != nullptr) {
    for (UINTN Index = 0; Index < 4; Index++) {
      Out->Bytes[Offset + Index] = (UINT8)(Value >> (8 * Index));
    }
  }
}

// A package starts with its header; ResourceEndPackage fills in the
// length, counted from the offset this returns.
constexpr UINTN ResourceBeginPackage(SIO_RESOURCE_WRITER *Out) {
  UINTN Start = Out->Size;
  ResourcePutU32(Out, 0);
  return Start;
}

constexpr VOID ResourceEndPackage(SIO_RESOURCE_WRITER *Out, UINTN Start, UINT8 Type) {
  ResourcePatchU32(Out, Start, HiiPackageHeaderValue((UINT32)(Out->Size - Start), Type));
}

// Writes an array's packages; the array's leading size is the builder's.
typedef VOID (*SIO_RESOURCE_SOURCE)(SIO_RESOURCE_WRITER *Out);

// The bytes of the array that Source describes, its leading size included.
constexpr UINTN SioResourceSize(SIO_RESOURCE_SOURCE Source) {
  SIO_RESOURCE_WRITER Counter = {nullptr, 0, sizeof(UINT32)};
  Source(&Counter);
  return Counter.Size;
}

constexpr UINT8 SIO_HII_BUILD_TRAILER_VERSION = 1;
inline constexpr CHAR8 SIO_HII_MODULE_NAME[] = "MarlowbeckDxe";

// Copies Text and its NUL into a field of FieldSize bytes, zero-padded.
constexpr VOID ResourceCopyName(CHAR8 *Field, UINTN FieldSize, const CHAR8 *Text) {
  UINTN TextSize = ResourceAsciiSize(Text);
  if (TextSize > FieldSize) {
    SioResourceBadText();
  }
  for (UINTN Index = 0; Index < FieldSize; Index++) {
    Field[Index] = Index < TextSize ? Text[Index] : 0;
  }
}

// The array that Source describes, which must be Size bytes, and its
// trailer: Signature and ArrayName name the array.
template <UINTN Size>
constexpr SIO_HII_RESOURCE<Size> SioResourceBuild(SIO_RESOURCE_SOURCE Source, const CHAR8 (&Signature)[7],
                                                  const CHAR8 *ArrayName) {
  SIO_HII_RESOURCE<Size> Resource = {};
  SIO_RESOURCE_WRITER Out = {Resource.Array, Size, 0};
  ResourcePutU32(&Out, (UINT32)Size);
  Source(&Out);
  if (Out.Size != Size) {
    SioResourceShort();
  }
  for (UINTN Index = 0; Index < sizeof(Resource.Trailer.Signature); Index++) {
    Resource.Trailer.Signature[Index] = Signature[Index];
  }
  Resource.Trailer.Version = SIO_HII_BUILD_TRAILER_VERSION;
  Resource.Trailer.ArraySize = (UINT32)Size;
  ResourceCopyName(Resource.Trailer.ModuleName, sizeof(Resource.Trailer.ModuleName), SIO_HII_MODULE_NAME);
  ResourceCopyName(Resource.Trailer.ArrayName, sizeof(Resource.Trailer.ArrayName), ArrayName);
  return Resource;
}
