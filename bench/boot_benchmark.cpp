// SPDX-License-Identifier: BSD-2-Clause-Patent
// Simulated boots per second, as marlowbeck-sim boots: each iteration is
// one whole boot of the default host image on a new platform with the
// tool's default board and sample SSDT, the fresh image load included, so
// every boot starts from the image's initial data. The same for the setup
// image, on the boot that creates its variable and on a later one that
// finds and validates it, the latter also with other drivers' form sets
// registered. And the cost of the tool's protocol calls after
// initialization, per call, at two numbers of calls: a cost that does not
// grow with the calls made before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "other_form_sets.h"
#include "sim/boot/boot.h"
#include "sim/boot/protocol_calls.h"
#include "tool_plan.h"

namespace {

void bootOnce(const sim::BootPlan &plan, const sim::NvStore &stored = {}) {
  sim::NvStore nv = stored;
  sim::SimulatedBoot boot(plan, &nv);
  EFI_STATUS status = boot.dispatchDriver();
  if (status != EFI_SUCCESS) {
    throw std::runtime_error("default boot failed: " + sim::statusName(status));
  }
  benchmark::DoNotOptimize(boot.platform().bus().trace().size());
}

void runBoots(benchmark::State &state, const sim::BootPlan &plan, const sim::NvStore &stored = {}) {
  for (auto _ : state) {
    bootOnce(plan, stored);
  }
  state.SetItemsProcessed(state.iterations());
}

// The tool's default boot: the driver measures the time-stamp-counter
// frequency against the PM timer, about a thousand timer reads in its
// 1 ms wait.
void BM_DefaultBoot(benchmark::State &state) { runBoots(state, toolPlan()); }
BENCHMARK(BM_DefaultBoot)->Unit(benchmark::kMicrosecond);

// The same boot with the frequency already in the configuration table, so
// the measurement's wait is left out and the driver's own work remains.
void BM_DefaultBootPresetFrequency(benchmark::State &state) {
  sim::BootPlan plan = toolPlan();
  plan.board.presetTscFrequencyTable = plan.board.tscHz;
  runBoots(state, plan);
}
BENCHMARK(BM_DefaultBootPresetFrequency)->Unit(benchmark::kMicrosecond);

// The setup image (marlowbeck-sim --setup) with the frequency preset, as
// the driver's own work is what differs between the images.
sim::BootPlan setupPlan() {
  sim::BootPlan plan = toolPlan({"--setup"});
  plan.board.presetTscFrequencyTable = plan.board.tscHz;
  return plan;
}

// The store a first setup boot leaves: the variable created.
sim::NvStore afterFirstSetupBoot() {
  sim::NvStore nv;
  sim::SimulatedBoot boot(setupPlan(), &nv);
  if (EFI_STATUS status = boot.dispatchDriver(); status != EFI_SUCCESS) {
    throw std::runtime_error("first setup boot failed: " + sim::statusName(status));
  }
  return nv;
}

// Each boot from an empty store: the variable is created with the form's
// defaults through the configuration routing.
void BM_SetupBootFirst(benchmark::State &state) { runBoots(state, setupPlan()); }
BENCHMARK(BM_SetupBootFirst)->Unit(benchmark::kMicrosecond);

// Each boot from the store the first boot left: the variable is found and
// validated against the form.
void BM_SetupBootLater(benchmark::State &state) { runBoots(state, setupPlan(), afterFirstSetupBoot()); }
BENCHMARK(BM_SetupBootLater)->Unit(benchmark::kMicrosecond);

// The later boot with N other drivers' form sets in the HII database, each
// with one buffer storage owned by its own configuration-access handle.
void BM_SetupBootLaterOtherFormSets(benchmark::State &state) {
  const unsigned count = static_cast<unsigned>(state.range(0));
  sim::BootPlan plan = setupPlan();
  addOtherFormSets(&plan, count);
  const sim::NvStore stored = afterFirstSetupBoot();
  // One boot, not timed, to see the form sets answer the routing.
  sim::BootPlan checked = plan;
  checked.afterEntry = [count](sim::Platform &platform, sim::ImageRecord &) {
    checkOtherFormSetsAnswer(platform, count);
  };
  bootOnce(checked, stored);
  runBoots(state, plan, stored);
}
BENCHMARK(BM_SetupBootLaterOtherFormSets)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// N "--serial set-resources" calls after initialization, alternating
// between two resource sets, each adding 11 entries to the boot script;
// only the calls are timed, not the boot around them.
void BM_SerialCalls(benchmark::State &state) {
  std::vector<sim::ProtocolCall> calls(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < calls.size(); i++) {
    const char *text = i % 2 == 0 ? "set-resources=0x2F8,3" : "set-resources=0x3F8,4";
    if (auto error = sim::parseProtocolCall(sim::DeviceProtocol::Serial, text, &calls[i])) {
      throw std::runtime_error(*error);
    }
  }
  sim::BootPlan plan = toolPlan();
  plan.board.presetTscFrequencyTable = plan.board.tscHz;
  double seconds = 0;
  plan.afterEntry = [&](sim::Platform &platform, sim::ImageRecord &) {
    auto start = std::chrono::steady_clock::now();
    nlohmann::json reports = sim::runProtocolCalls(platform, calls);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (reports.back()["boot_script_added"].size() != 11) {
      throw std::runtime_error("the last call added no boot-script entries");
    }
  };
  for (auto _ : state) {
    bootOnce(plan);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SerialCalls)->Arg(100)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
