#pragma once

#include <cstdint>
#include <string_view>

// The sync offset kept for each audio output: milliseconds by which the
// lyrics follow that output's sound later (negative: earlier) than the
// player's sound clock says it is heard, for outputs that add a delay no
// program can see (Bluetooth speakers, televisions). Kept as settings under
// HKEY_CURRENT_USER\Software\Brindle\Melodeck\SyncOffsets, one value per
// output named by the output's name (settings_store.h). Any thread.
namespace platform {

// The offset kept for the output; 0 when none is kept or it is not a
// number. Values outside -limit..limit come back as the nearest bound.
std::int32_t ReadSyncOffset(std::string_view output, std::int32_t limit);

// Keeps the offset for the output. False when it could not be stored.
bool WriteSyncOffset(std::string_view output, std::int32_t milliseconds);

}  // namespace platform
