// SPDX-License-Identifier: BSD-2-Clause-Patent
// Checking a storage's current values against the questions of its form.
#pragma once

#include "config_blocks.h"

// Walks the first forms package of PackageList (an exported package list
// of PackageListLength bytes) and checks every question of the storage
// VarGuid/VarName that the response holds: a one-of value among its
// options, a numeric value within its minimum and maximum, a checkbox 0 or
// 1, a string no longer than its maximum size.
//
// For a buffer response (NameValue FALSE) the values are read from Image,
// and only questions that one block of BlockList covers are checked; Image
// and BlockList are what ConfigParseBlocks gave for the response. For a
// name/value response Image and BlockList are null and each question's
// value is the element of Response named by the question's string in the
// package list of HiiHandle; a question whose name cannot be fetched, is
// empty or occurs nowhere in Response is not checked, and one whose name
// occurs but names no element gives ConfigReadNamedValue's EFI_NOT_FOUND.
// VarGuid and VarName are not null.
//
// EFI_INVALID_PARAMETER for a value that fails its check, a question before
// any storage matched or outside the matched storage's size, and for a
// list that does not hold up: a package or opcode shorter than its header
// or running past its container, a question or option too short for the
// fields the check reads.
EFI_STATUS IfrValidateQuestions(const UINT8 *PackageList, UINT64 PackageListLength, const EFI_GUID *VarGuid,
                                const CHAR16 *VarName, const UINT8 *Image, const CONFIG_BLOCK *BlockList,
                                const CHAR16 *Response, EFI_HII_HANDLE HiiHandle, BOOLEAN NameValue);
