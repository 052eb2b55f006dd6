#include "platform/sync_offsets.h"

#include "host/registry.h"
#include "platform/settings_store.h"
#include "platform_fixture.h"

namespace platform {
namespace {

using SyncOffsets = TemporaryXdg;

// Each output keeps its own offset under its own name, whatever characters
// the name holds; what is not a number, or lies beyond the limit, reads as 0
// or as the limit.
TEST_F(SyncOffsets, EachOutputKeepsItsOwnOffset) {
  EXPECT_EQ(ReadSyncOffset("Built-in Audio Analog Stereo", 2000), 0) << "nothing kept yet";
  EXPECT_TRUE(WriteSyncOffset("Built-in Audio Analog Stereo", 40));
  EXPECT_TRUE(WriteSyncOffset("JBL Flip 5 \"Kitchen\" \\ [A2DP]", -120));
  EXPECT_TRUE(WriteSyncOffset("", 15));
  EXPECT_EQ(ReadSyncOffset("Built-in Audio Analog Stereo", 2000), 40);
  EXPECT_EQ(ReadSyncOffset("JBL Flip 5 \"Kitchen\" \\ [A2DP]", 2000), -120);
  EXPECT_EQ(ReadSyncOffset("", 2000), 15);
  EXPECT_EQ(ReadSyncOffset("JBL Flip 5 \"Kitchen\" \\ [A2DP]", 100), -100);

  WriteSetting("disk default", "soon", "Melodeck\\SyncOffsets");
  EXPECT_EQ(ReadSyncOffset("disk default", 2000), 0);
  // Where the other settings are, in a key of their own.
  EXPECT_TRUE(host::RegistryQueryValue(host::RegistryRoot::CurrentUser,
                                       "Software\\Brindle\\Melodeck\\SyncOffsets",
                                       "Built-in Audio Analog Stereo"));
}

}  // namespace
}  // namespace platform
