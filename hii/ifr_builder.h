// SPDX-License-Identifier: BSD-2-Clause-Patent
// IFR built at run time: a growable buffer of opcodes and the emitters that
// append one opcode to it at a time. Each emitter returns the address of
// what it wrote, or null when it wrote nothing (the buffer could not grow,
// or the opcode could not be encoded); the buffer then stays as it was.
//
// What it is for: IFR_OPCODE_BUFFER is what the form update
// (form_update.h) inserts, and the driver hands it one over a question
// built from a compile-time template (setup/com_type_questions.cpp), with
// no emitter called. The emitters are the library's way for code whose
// opcodes are known only at run time (a board adding questions of its
// own); the driver calls none of them, so the linker leaves them out of
// both images, and their tests keep them working for such callers.
#pragma once

#include "../platform/uefi/uefi_ifr.h"

// Pool memory, owned by whoever created it. The first Position bytes of
// Buffer are complete opcodes whenever no emitter is running.
struct IFR_OPCODE_BUFFER {
  UINT8 *Buffer;
  UINTN BufferSize;
  UINTN Position;
};

constexpr UINTN IFR_BUFFER_INITIAL_SIZE = 512;
// Growth step beyond the bytes asked for.
constexpr UINTN IFR_BUFFER_GROWTH = 512;

// An empty buffer of IFR_BUFFER_INITIAL_SIZE bytes, or null.
IFR_OPCODE_BUFFER *IfrBufferCreate();
// Releases the bytes and the record; null is ignored.
VOID IfrBufferFree(IFR_OPCODE_BUFFER *OpCodes);
// Makes room for Size more bytes (growing by Size + IFR_BUFFER_GROWTH when
// needed) and returns where they start.
UINT8 *IfrBufferReserve(IFR_OPCODE_BUFFER *OpCodes, UINTN Size);

// Appends the first OpCodeSize bytes of Template as an opcode of
// OpCodeSize + ExtensionSize bytes, header written from OpCode, that length
// and Scope (0 or 1); the ExtensionSize bytes after them are left for the
// caller to write. Refused unless 2 <= OpCodeSize <= OpCodeSize +
// ExtensionSize <= 127, the most that an opcode's 7-bit length can say.
UINT8 *IfrEmitOpCode(IFR_OPCODE_BUFFER *OpCodes, const UINT8 *Template, UINT8 OpCode, UINTN OpCodeSize,
                     UINTN ExtensionSize, UINT8 Scope);
// Appends Length raw bytes; Data must not lie in OpCodes' own buffer.
UINT8 *IfrEmitBytes(IFR_OPCODE_BUFFER *OpCodes, const VOID *Data, UINTN Length);
UINT8 *IfrEmitEnd(IFR_OPCODE_BUFFER *OpCodes);
// An EFI_IFR_GUID of OpCodeSize bytes (18 to 127); the bytes past the GUID
// are the caller's to write.
UINT8 *IfrEmitGuid(IFR_OPCODE_BUFFER *OpCodes, const EFI_GUID *Guid, UINTN OpCodeSize);
// An option of value type Type (0 to 7; others are refused) holding the low
// IfrValueWidth(Type) bytes of Value; of Flags only the two default bits
// are kept.
UINT8 *IfrEmitOneOfOption(IFR_OPCODE_BUFFER *OpCodes, EFI_STRING_ID StringId, UINT8 Flags, UINT8 Type, UINT64 Value);
// A one-of question sized by the storage size in OneOfFlags, with minimum,
// maximum and step zero, then Options' opcodes and an EFI_IFR_END. Returns
// the one-of's address, valid until the next emission into OpCodes; when
// any part fails, OpCodes is left as it was and the result is null.
// Options must be another buffer than OpCodes.
UINT8 *IfrEmitOneOf(IFR_OPCODE_BUFFER *OpCodes, EFI_QUESTION_ID QuestionId, EFI_VARSTORE_ID VarStoreId,
                    UINT16 VarOffset, EFI_STRING_ID Prompt, EFI_STRING_ID Help, UINT8 QuestionFlags, UINT8 OneOfFlags,
                    const IFR_OPCODE_BUFFER *Options);

// Bytes of a value of IFR value type Type, 0 for types above
// EFI_IFR_TYPE_STRING.
UINT8 IfrValueWidth(UINT8 Type);
