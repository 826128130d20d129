// A streaming capture method: one row of the methods' table (CaptureMethods.cpp)
// and the calls its row makes. The skeleton in StreamingLoop.cpp does the rest
// for every method alike: the pool, the queueing, the stream, the loop that
// waits, dequeues, saves and queues again, and the teardown.
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

#include "base/RunSettings.h"
#include "capture/BufferPool.h"
#include "stages/DeviceState.h"

// Why a dequeued buffer cannot be read: `reason` (kReadable when it can),
// and the plane concerned.
enum BufferFault { kReadable, kNotOurs, kMappingFailed, kPlaneNotSetUp };
struct UnreadableBuffer {
  BufferFault reason;
  uint32_t plane;
};

struct StreamingMethod {
  // The memory kind (V4L2_MEMORY_*) that `memorytype` names to choose it.
  uint32_t memory;
  // How many buffers the pool holds.
  size_t (*pool_size)(const RunSettings& settings);
  // Before anything is allocated: true (after its one warning) when the
  // method cannot set up buffers for this format; null when it always can.
  bool (*refuses_format)(const RunSettings& settings);
  // The report line before the pool is made, or null.
  void (*announce_pool)(const RunSettings& settings);
  // Makes buffer `index` ready (its planes in the slots of `buffer`).
  void (*prepare)(const RunSettings& settings, uint32_t index, buffer_t* buffer);
  // How many planes the driver set the prepared buffer up with, or null when
  // the buffers always have the format's planes.
  uint32_t (*planes_set_up)(const RunSettings& settings, const buffer_t* buffer);
  // Writes into `device.v_buf` (cleared, its index set) what queueing
  // `buffer` takes beyond its index, or null when the index says it all.
  void (*queue)(const RunSettings& settings, const buffer_t* buffer);
  // The report line once every buffer was offered to the driver, or null.
  void (*announce_queued)(const RunSettings& settings);
  // The buffer of the pool that a dequeued record names (its first plane
  // slot), or null when nothing may be read from it (any plane of it), with
  // the reason in `why`.
  const buffer_t* (*dequeued_buffer)(const v4l2_buffer& dequeued, const RunSettings& settings, UnreadableBuffer& why);
  // Gives back what one plane slot holds (called for slots in use only).
  void (*release)(buffer_t& slot);
};

// Zero-fills `device.v_buf` and sets its type and memory kind from the
// settings; with multi-planar buffers also the plane array (`device.v_planes`,
// zero-filled, all VIDEO_MAX_PLANES entries).
void clear_buffer_record(const RunSettings& settings);
