// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup page's private context and the routines inside setup/: its
// registration, finding or creating the variable, configuration access and
// the COM type questions.
#pragma once

#include "../platform/uefi/uefi_hii.h"
#include "setup_variable.h"

// "WSIO" in the low four bytes.
constexpr UINT64 SIO_SETUP_PRIVATE_SIGNATURE = 0x4F495357;

struct SIO_SETUP_PRIVATE {
  UINT64 Signature;
  EFI_HANDLE DriverHandle;  // carries the setup device path and ConfigAccess
  EFI_HII_HANDLE HiiHandle;
  EFI_HII_CONFIG_ACCESS_PROTOCOL ConfigAccess;
  EFI_HII_CONFIG_ROUTING_PROTOCOL *ConfigRouting;
  SIO_SETUP_DATA VariableData;  // the working copy of the setup variable
};

// Allocated once by SioSetupInitialize; null before.
extern SIO_SETUP_PRIVATE *SioSetupPrivate;

// Creates the context, the driver handle with its protocols and the
// package list, then finds or creates the variable (and returns that
// step's status) and adds the COM type questions.
EFI_STATUS SioSetupInitialize();
// Reads the stored variable into the working copy, or creates it with the
// form's defaults and the device-table rows' records. The working copy is
// zero when it is called: the context was just allocated zero-filled.
EFI_STATUS SioSetupFindOrCreateVariable(SIO_SETUP_PRIVATE *Private);
// Gives the device-table rows of the setup variable's types their records,
// at most one per record the variable holds.
VOID SioSetupAssignRecords(SIO_SETUP_DATA *Data);
// Copies the records into the device table.
VOID SioSetupApplyRecords(const SIO_SETUP_DATA *Data);
// The records in use: DeviceCount, bounded by the records the variable
// holds.
UINTN SioSetupRecordsInUse(const SIO_SETUP_DATA *Data);

EFI_STATUS EFIAPI SioSetupExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                        const CHAR16 **Progress, EFI_STRING *Results);
EFI_STATUS EFIAPI SioSetupRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                      const CHAR16 **Progress);
EFI_STATUS EFIAPI SioSetupCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                   EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                   EFI_BROWSER_ACTION_REQUEST *ActionRequest);

// Inserts an RS232/RS485 question for every UART record whose board block
// lets its COM type be chosen.
EFI_STATUS SioSetupAddComTypeQuestions();
EFI_STATUS SioSetupCreateComTypeQuestion(UINT16 Label, UINT8 DefaultComType);
