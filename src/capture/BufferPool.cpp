/*
 * Keeps the pool as one flat array in which each buffer owns a run of equal length, so finding a
 * buffer is a single multiplication.
 */
#include "capture/BufferPool.h"

#include <climits>
#include <cstdlib>

#include "capture/FrameLayout.h"

uint32_t plane_slots(const RunSettings& settings)
{
  return multiplanar_capture(settings) ? VIDEO_MAX_PLANES : 1;
}

bool allocate_buffer_pool(const RunSettings& settings, size_t count)
{
  device.buffer_slots = plane_slots(settings);
  // calloc also fails when count times the buffer size overflows.
  device.buffers = static_cast<buffer_t*>(std::calloc(count, device.buffer_slots * sizeof(buffer_t)));
  device.buffer_count = device.buffers != nullptr ? count : 0;
  return device.buffers != nullptr;
}

uint32_t pool_buffers()
{
  return device.buffer_count <= INT_MAX ? static_cast<uint32_t>(device.buffer_count) : 0;
}

buffer_t* pool_buffer(uint32_t index)
{
  // With 8 slots per buffer, buffer 2 starts at slot 16.
  return &device.buffers[size_t{index} * device.buffer_slots];
}

void free_buffer_pool()
{
  std::free(device.buffers);
  device.buffers = nullptr;
  device.buffer_count = 0;
}
