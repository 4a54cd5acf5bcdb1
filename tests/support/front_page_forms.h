// SPDX-License-Identifier: BSD-2-Clause-Patent
// The setup form package as a front-page build makes it (the form set with
// a second class GUID), linked into the tests under its own name beside
// the default build's gSioSetupFormResource (tests/CMakeLists.txt).
#pragma once

#include "setup/setup_resources.h"

extern const SIO_HII_RESOURCE<SIO_SETUP_FORMS_SIZE + sizeof(EFI_GUID)> gSioSetupFormResourceFrontPage;
