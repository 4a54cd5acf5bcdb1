// SPDX-License-Identifier: BSD-2-Clause-Patent
// The device path of the setup driver handle: a vendor node naming the form
// set, by which the configuration routing finds the handle.
#include "setup_resources.h"
#include "setup_variable.h"

const SIO_SETUP_DEVICE_PATH SioSetupDevicePath = {
    {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}}, gSioSetupFormSetGuid},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}},
};
