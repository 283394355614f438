// The ASF object and type GUIDs, one row per identifier: the row number, then
// the 16 GUID bytes in file byte order.
#pragma once

#include <cstdint>

#include "FieldCursor.h"

extern const uint8_t kAsfGuidTable[kAsfGuidRows][17];
