// The shipped image against the host build, and the faults that running the
// shipped image in real firmware brought out.
#include <gtest/gtest.h>

#include "platform/boot_script.h"
#include "support/sim_test_support.h"

namespace {

// Firmware whose PCD database lacks the boot-script state tokens answers a
// Get64 of them with a wild value; the driver must find out that the
// tokens are absent from the token-space walk and never read them.
struct PcdDatabaseCase {
  const char *name;
  bool declared;
};

class UndeclaredBootScriptPcds : public testing::TestWithParam<PcdDatabaseCase> {};

TEST_P(UndeclaredBootScriptPcds, AreNeitherReadNorWritten) {
  sim::BootPlan plan = test::defaultPlan();
  plan.board.bootScriptPcdsDeclared = GetParam().declared;
  test::BootRun run(plan);
  EXPECT_EQ(run.status, EFI_SUCCESS);
  for (const sim::PlatformFault &fault : run.platform().faults()) {
    ADD_FAILURE() << fault.what;
  }
  uint64_t state = run.platform().pcd64(gBootScriptPcdTokenSpaceGuid, PcdBootScriptDxeState);
  EXPECT_EQ(state != 0, GetParam().declared);
  EXPECT_EQ(run.platform().pcd64Declared(gBootScriptPcdTokenSpaceGuid, PcdBootScriptDxeState), GetParam().declared);
}

INSTANTIATE_TEST_SUITE_P(PcdDatabase, UndeclaredBootScriptPcds,
                         testing::Values(PcdDatabaseCase{"Declared", true}, PcdDatabaseCase{"Undeclared", false}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
