// Simulated default boots per second: each iteration is one whole boot of
// the default host image on a new platform, the fresh image load included,
// so every boot starts from the image's initial data.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "sim/boot.h"

namespace {

void bootOnce(const sim::BootPlan &plan) {
  sim::NvStore nv;
  sim::SimulatedBoot boot(plan, &nv);
  EFI_STATUS status = boot.dispatchDriver();
  if (status != EFI_SUCCESS) {
    throw std::runtime_error("default boot failed: " + sim::statusName(status));
  }
  benchmark::DoNotOptimize(boot.platform().bus().trace().size());
}

void runBoots(benchmark::State &state, const sim::BootPlan &plan) {
  for (auto _ : state) {
    bootOnce(plan);
  }
  state.SetItemsProcessed(state.iterations());
}

// The default board: the driver measures the time-stamp-counter frequency
// against the PM timer, about a thousand timer reads in its 1 ms wait.
void BM_DefaultBoot(benchmark::State &state) { runBoots(state, sim::BootPlan{}); }
BENCHMARK(BM_DefaultBoot)->Unit(benchmark::kMicrosecond);

// The same board with the frequency already in the configuration table, so
// the measurement's wait is left out and the driver's own work remains.
void BM_DefaultBootPresetFrequency(benchmark::State &state) {
  sim::BootPlan plan;
  plan.board.presetTscFrequencyTable = plan.board.tscHz;
  runBoots(state, plan);
}
BENCHMARK(BM_DefaultBootPresetFrequency)->Unit(benchmark::kMicrosecond);

}  // namespace
