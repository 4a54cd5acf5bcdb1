// SPDX-License-Identifier: BSD-2-Clause-Patent
// Other drivers' setup pages, for measuring how a setup boot's cost grows
// with what else the HII database holds: each is a package list with one
// form set that declares one buffer storage, registered for a handle of
// its own that carries a vendor device path and an
// EFI_HII_CONFIG_ACCESS_PROTOCOL answering ExtractConfig and RouteConfig
// for that storage (through the platform's BlockToConfig and
// ConfigToBlock, as a driver answers). They are registered, as other
// drivers dispatched earlier would have registered them, right before the
// driver's entry point.
#pragma once

#include "sim/boot/boot.h"

// Registers `count` such form sets on each boot of the plan, before its
// driver's entry point (after any beforeEntry the plan already has).
void addOtherFormSets(sim::BootPlan *plan, unsigned count);

// Asks the platform's routing for the configuration of each of the first
// `count` form sets, as a browser would; throws unless each owner answered
// with its storage and the routing added its standard defaults.
void checkOtherFormSetsAnswer(sim::Platform &platform, unsigned count);
