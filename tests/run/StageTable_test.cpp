// The stage table: its rows follow the settings file, which lists the stages'
// switches in the order the stages run.
#include <gtest/gtest.h>

#include <cstddef>

#include "base/RunSettings.h"
#include "run/StageTable.h"

namespace {

size_t SwitchOffset(const StageEntry& entry)
{
  static const RunSettings s{};
  return static_cast<size_t>(reinterpret_cast<const char*>(&(s.*entry.enabled)) - reinterpret_cast<const char*>(&s));
}

// RunSettings is laid out in the file's order, so a row put where its switch
// does not stand in the file shows as an offset that goes back.
TEST(StageTable, RowsRunInTheOrderOfTheirSwitchesInTheSettingsFile)
{
  ASSERT_GT(kStageCount, 0U);
  for (size_t i = 1; i < kStageCount; ++i) {
    EXPECT_LE(SwitchOffset(kStageTable[i - 1]), SwitchOffset(kStageTable[i])) << "row " << i;
  }
}

// Two rows share a switch only where they stand together (one switch, two
// steps in a row): a switch met again later is a row placed twice.
TEST(StageTable, ASwitchAppearsInOneRunOfRows)
{
  for (size_t i = 0; i < kStageCount; ++i) {
    for (size_t j = i + 2; j < kStageCount; ++j) {
      if (kStageTable[j].enabled == kStageTable[i].enabled) {
        EXPECT_EQ(kStageTable[j - 1].enabled, kStageTable[i].enabled) << "rows " << i << " and " << j;
      }
    }
  }
}

}  // namespace
