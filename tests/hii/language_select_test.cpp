// SPDX-License-Identifier: BSD-2-Clause-Patent
// Language selection: the best supported entry for the first candidate
// that has one, matched by prefix and shortened a subtag at a time. Each
// result must be the entry where it stands in the supported list, ended
// there, with nothing allocated and the list unchanged when none matches.
#include <string>
#include <vector>

#include "hii/hii_strings.h"
#include "platform/platform_support.h"
#include "sim/firmware/nv_store.h"
#include "support/sim_test_support.h"

namespace {

struct SelectCase {
  const char *name;
  const char *supported;
  std::vector<const char *> candidates;  // the null entry is added
  const char *best;                      // null: no match
};

void PrintTo(const SelectCase &c, std::ostream *out) { *out << c.name; }

class LanguageSelect : public testing::TestWithParam<SelectCase> {
 protected:
  void SetUp() override { FirmwareServicesConstructor(nullptr, platform.systemTable()); }
  sim::NvStore nv;
  sim::Platform platform{sim::BoardConfig{}, &nv};
};

TEST_P(LanguageSelect, PicksTheBestEntry) {
  const SelectCase &c = GetParam();
  std::vector<const CHAR8 *> candidates(c.candidates.begin(), c.candidates.end());
  candidates.push_back(nullptr);
  size_t liveBefore = platform.memory().live().size();
  std::string supported = c.supported;

  CHAR8 *best = LanguageSelectBest(supported.data(), candidates.data());
  EXPECT_EQ(platform.memory().live().size(), liveBefore);
  if (c.best == nullptr) {
    EXPECT_EQ(best, nullptr) << best;
    EXPECT_EQ(supported, c.supported);
    return;
  }
  ASSERT_NE(best, nullptr);
  EXPECT_EQ(std::string(best), c.best);
  size_t at = std::string(c.supported).find(c.best);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(best, supported.data() + at) << "the entry where it stands";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageSelect,
    testing::Values(
        SelectCase{"PrefixFindsTheWholeEntry", "en-US;fr-FR", {"fr", "", "en-US;fr-FR"}, "fr-FR"},
        SelectCase{"RegionDroppedThenLanguageMatches", "en-US;fr-FR", {"fr-CA", "", "en-US;fr-FR"}, "fr-FR"},
        SelectCase{"NoMatchFallsToTheListsFirstEntry", "en-US;fr-FR", {"de-DE", "", "en-US;fr-FR"}, "en-US"},
        // The supported list as its own last candidate starts with empty
        // entries: its first language is still the one chosen.
        SelectCase{"ListWithEmptyEntriesAsItsOwnCandidate", ";;en-US", {"", ";;en-US"}, "en-US"},
        SelectCase{"EmptyEntriesSkippedInTheList", ";;en-US", {"en-US"}, "en-US"},
        // Only a candidate list's first language counts.
        SelectCase{"OnlyTheCandidatesFirstLanguage", "en-US", {"fr-FR;en-US"}, nullptr},
        SelectCase{"CaseSensitive", "en-US", {"EN-US"}, nullptr},
        // An entry shorter than the candidate is stepped over, not matched
        // as far as it goes.
        SelectCase{"ShorterEntrySteppedOver", "en;en-US", {"en-US"}, "en-US"},
        // Shortening drops a whole subtag (zh-Hant-TW becomes zh-Hant, never
        // zh-Hant-T), and the first entry with the prefix wins.
        SelectCase{"ShortenedByWholeSubtags", "zh-Hant-HK;zh-Hant-T", {"zh-Hant-TW"}, "zh-Hant-HK"},
        // zh-Hant-TW shortened is zh-Hant, not zh-Han, which zh-Hans would
        // hold first.
        SelectCase{"ShortenedToTheSubtagWhole", "zh-Hans;zh-Hant", {"zh-Hant-TW"}, "zh-Hant"},
        // An entry exactly the candidate's length is a match.
        SelectCase{"EqualEntryBeforeALongerOne", "en;en-GB", {"en"}, "en"},
        SelectCase{"FirstCandidateWithAMatchWins", "en-US;ja-JP", {"de", "ja", "en"}, "ja-JP"},
        SelectCase{"NothingMatches", "en-US;fr-FR", {"de-DE", "it"}, nullptr},
        SelectCase{"NoCandidates", "en-US", {}, nullptr}, SelectCase{"EmptySupportedList", "", {"en-US", ""}, nullptr},
        SelectCase{"OnlySeparatorsInTheList", ";;;", {"en", ";;;"}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
