// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HOB-list lookup constructor; the pointer is kept for the platform.
#include "platform_support.h"

static VOID *mHobList = nullptr;

EFI_STATUS HobListConstructor() { return FindConfigurationTable(&gEfiHobListGuid, &mHobList); }
