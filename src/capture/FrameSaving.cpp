/*
 * Takes one frame from its planes through the file writer to the capture record.
 */
#include "capture/FrameSaving.h"

#include <cstdio>

#include "capture/FrameFileWriter.h"

uint32_t pass_through_bytes(const RunSettings& settings, uint32_t method_bytes)
{
  // A read() capture with a 614400-byte buffer passes 2400 (size >> 8), which counts only while
  // `minbuffersize` is 0.
  return settings.minbuffersize != 0 ? settings.minbuffersize : method_bytes;
}

void save_frame(const RunSettings& settings, uint32_t count, const FrameLayout& layout, const FramePlane* planes,
                uint32_t num_planes, uint32_t method_bytes, CapturedFrame& frame)
{
  char szFilename[256];
  std::snprintf(szFilename, sizeof szFilename, "%.8d.ppm", static_cast<int>(count));
  SavedFrame saved;
  SaveFramePlanes(szFilename, planes, num_planes, layout.width, layout.height, layout.pixelformat,
                  pass_through_bytes(settings, method_bytes), saved, layout.field);
  // The image comes from `saved`, so the report must precede free_saved_frame(), and callers must
  // not use `frame.image` afterwards.
  frame.written = saved.written;
  frame.image = saved.image;
  frame.image_size = saved.image_size;
  frame.one_colour = saved.one_colour;
  frame_captured(settings, frame);
  free_saved_frame(saved);
}
