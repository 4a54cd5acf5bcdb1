// SPDX-License-Identifier: BSD-2-Clause-Patent
// The opcode buffer and its emitters.
#include "ifr_builder.h"

#include "../platform/base_lib.h"
#include "../platform/platform_support.h"

namespace {

// Builds IFR opcodes in a pool buffer that grows on demand. The single-opcode emitters fill a
// zeroed structure and hand it to IfrEmitOpCode, which checks the length, reserves the bytes
// through IfrBufferReserve and writes the header. Position advances only once the room is certain,
// so a refused opcode leaves no trace. Growth can move the bytes, so a returned address holds only
// until the next emission.
constexpr UINT8 IFR_ONE_OF_BASE_SIZE = __builtin_offsetof(EFI_IFR_ONE_OF, data);
constexpr UINT8 IFR_ONE_OF_OPTION_BASE_SIZE = __builtin_offsetof(EFI_IFR_ONE_OF_OPTION, Value);

// Bytes of a value by its type, EFI_IFR_TYPE_NUM_SIZE_8 to EFI_IFR_TYPE_STRING.
constexpr UINT8 IFR_VALUE_WIDTHS[] = {1, 2, 4, 8, 1, 3, 4, 2};

}  // namespace

// The type indexes the table directly: type 3 gives 8 bytes, while type 8 lies past the end and
// gives 0, which IfrEmitOneOfOption takes as a refusal.
UINT8 IfrValueWidth(UINT8 Type) { return Type < sizeof(IFR_VALUE_WIDTHS) ? IFR_VALUE_WIDTHS[Type] : 0; }

IFR_OPCODE_BUFFER *IfrBufferCreate() {
  IFR_OPCODE_BUFFER *OpCodes = (IFR_OPCODE_BUFFER *)PoolAllocate(sizeof(IFR_OPCODE_BUFFER));
  if (OpCodes == nullptr) {
    return nullptr;
  }
  OpCodes->Buffer = (UINT8 *)PoolAllocate(IFR_BUFFER_INITIAL_SIZE);
  if (OpCodes->Buffer == nullptr) {
    PoolFree(OpCodes);
    return nullptr;
  }
  OpCodes->BufferSize = IFR_BUFFER_INITIAL_SIZE;
  OpCodes->Position = 0;
  return OpCodes;
}

VOID IfrBufferFree(IFR_OPCODE_BUFFER *OpCodes) {
  if (OpCodes == nullptr) {
    return;
  }
  if (OpCodes->Buffer != nullptr) {
    PoolFree(OpCodes->Buffer);
  }
  PoolFree(OpCodes);
}

UINT8 *IfrBufferReserve(IFR_OPCODE_BUFFER *OpCodes, UINTN Size) {
  // Position stays within BufferSize, so the subtraction cannot wrap. With 512 bytes and Position
  // 500, a request for 12 fits exactly; one for 13 grows the buffer to 512 + 13 + 512 = 1037.
  if (Size > OpCodes->BufferSize - OpCodes->Position) {
    // A request so large that the grown size would not fit in a UINTN
    // cannot be met.
    if (Size > ~(UINTN)0 - OpCodes->BufferSize - IFR_BUFFER_GROWTH) {
      return nullptr;
    }
    UINTN NewSize = OpCodes->BufferSize + Size + IFR_BUFFER_GROWTH;
    UINT8 *Grown = (UINT8 *)PoolReallocate(OpCodes->BufferSize, NewSize, OpCodes->Buffer);
    if (Grown == nullptr) {
      return nullptr;
    }
    // The record changes only after the reallocation succeeded, and both fields together, so size
    // and address keep matching.
    OpCodes->Buffer = Grown;
    OpCodes->BufferSize = NewSize;
  }
  UINT8 *Start = OpCodes->Buffer + OpCodes->Position;
  OpCodes->Position += Size;
  return Start;
}

UINT8 *IfrEmitOpCode(IFR_OPCODE_BUFFER *OpCodes, const UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize,
                     UINTN ExtensionSize, UINT8 Scope) {
  // OpCodeSize is bounded first, which keeps the subtraction from wrapping and the sum below
  // within seven bits.
  if (OpCodeSize < sizeof(EFI_IFR_OP_HEADER) || OpCodeSize > EFI_IFR_MAX_LENGTH ||
      ExtensionSize > EFI_IFR_MAX_LENGTH - OpCodeSize) {
    return nullptr;
  }
  UINTN Length = OpCodeSize + ExtensionSize;
  UINT8 *Start = IfrBufferReserve(OpCodes, Length);
  if (Start == nullptr) {
    return nullptr;
  }
  // The template's header bytes are copied too and then overwritten, so callers can leave them
  // zero.
  MemCopy(Start, Template, OpCodeSize);
  EFI_IFR_OP_HEADER *Header = (EFI_IFR_OP_HEADER *)Start;
  Header->OpCode = OpCode;
  // The length takes the low seven bits and Scope the top one: 14 bytes with Scope 1 give 0x8E.
  Header->LengthAndScope = (UINT8)(Length | ((Scope & 1) << 7));
  return Start;
}

UINT8 *IfrEmitBytes(IFR_OPCODE_BUFFER *OpCodes, const VOID *Data, UINTN Length) {
  UINT8 *Start = IfrBufferReserve(OpCodes, Length);
  if (Start != nullptr) {
    MemCopy(Start, Data, Length);
  }
  return Start;
}

UINT8 *IfrEmitEnd(IFR_OPCODE_BUFFER *OpCodes) {
  EFI_IFR_END End = {};
  return IfrEmitOpCode(OpCodes, (const UINT8 *)&End, EFI_IFR_END_OP, sizeof(End), 0, 0);
}

UINT8 *IfrEmitGuid(IFR_OPCODE_BUFFER *OpCodes, const EFI_GUID *Guid, UINTN OpCodeSize) {
  EFI_IFR_GUID Extension = {};
  // A smaller size would make the extension size passed below wrap.
  if (OpCodeSize < sizeof(Extension)) {
    return nullptr;
  }
  Extension.Guid = *Guid;
  return IfrEmitOpCode(OpCodes, (const UINT8 *)&Extension, EFI_IFR_GUID_OP, sizeof(Extension),
                       OpCodeSize - sizeof(Extension), 0);
}

UINT8 *IfrEmitOneOfOption(IFR_OPCODE_BUFFER *OpCodes, EFI_STRING_ID StringId, UINT8 Flags, UINT8 Type, UINT64 Value) {
  UINT8 Width = IfrValueWidth(Type);
  if (Width == 0) {
    return nullptr;
  }
  EFI_IFR_ONE_OF_OPTION Option = {};
  Option.Option = StringId;
  Option.Flags = Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG);
  Option.Type = Type;
  // The full 64 bits are stored, but the opcode ends after Width bytes: type 1 with 0x12345 emits
  // only 45 23.
  Option.Value.u64 = Value;
  return IfrEmitOpCode(OpCodes, (const UINT8 *)&Option, EFI_IFR_ONE_OF_OPTION_OP, IFR_ONE_OF_OPTION_BASE_SIZE + Width,
                       0, 0);
}

UINT8 *IfrEmitOneOf(IFR_OPCODE_BUFFER *OpCodes, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                    UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags, UINT8 OneOfFlags,
                    const IFR_OPCODE_BUFFER *Options) {
  // Kept as an offset, since each append below may move Buffer.
  UINTN Start = OpCodes->Position;
  EFI_IFR_ONE_OF OneOf = {};
  OneOf.Question.Header.Prompt = Prompt;
  OneOf.Question.Header.Help = Help;
  OneOf.Question.QuestionId = QuestionId;
  OneOf.Question.VarStoreId = VarStoreId;
  OneOf.Question.VarStoreInfo.VarOffset = VarOffset;
  OneOf.Question.Flags = QuestionFlags;
  OneOf.Flags = OneOfFlags;
  // Minimum, maximum and step, each as wide as the storage size.
  UINTN Size = IFR_ONE_OF_BASE_SIZE + 3 * ((UINTN)1 << (OneOfFlags & EFI_IFR_NUMERIC_SIZE));
  // Scope 1 opens the scope that holds the options and that IfrEmitEnd closes. The range bytes
  // come from the zeroed structure: a storage size of 2 makes each of the three 4 bytes wide, 12
  // in all.
  if (IfrEmitOpCode(OpCodes, (const UINT8 *)&OneOf, EFI_IFR_ONE_OF_OP, Size, 0, 1) == nullptr ||
      IfrEmitBytes(OpCodes, Options->Buffer, Options->Position) == nullptr || IfrEmitEnd(OpCodes) == nullptr) {
    // Nothing of a question that could not be completed stays behind.
    OpCodes->Position = Start;
    return nullptr;
  }
  return OpCodes->Buffer + Start;
}
