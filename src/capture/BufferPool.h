// The streaming buffer pool: a list of buffers, each of one plane slot per
// plane a buffer can have, held in `device.buffers`. Every capture method
// that streams keeps its buffers here and finds them by these functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/RunSettings.h"
#include "stages/DeviceState.h"

// How many slots each buffer takes: VIDEO_MAX_PLANES with multi-planar
// buffers, else one. Slots a buffer does not use stay zero.
uint32_t plane_slots(const RunSettings& settings);

// Allocates a zero-filled pool of `count` buffers. False, with the pool left
// empty, when the allocation fails.
bool allocate_buffer_pool(const RunSettings& settings, size_t count);

// How many buffers of the pool are walked (prepared, looked up, released):
// all of them, or none for a list longer than INT_MAX entries.
uint32_t pool_buffers();

// The first plane slot of buffer `index` (below pool_buffers()).
buffer_t* pool_buffer(uint32_t index);

// Frees the pool itself (what its slots hold is the method's to release first).
void free_buffer_pool();
