// A Sonix SN9C10x ("S910") camera through the whole program: the frame file
// holds the camera's decompressed Bayer mosaic of the colour bars, one byte a
// pixel at the start of the raster (the top third of the image, three rows of
// the mosaic to a row of the picture), and black after it. The camera's
// stream is its BGGR mosaic coded against the decoder's own predictions, so
// what the decoder gives back is that mosaic to within the codes' reach.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/RunSettings.h"
#include "capture/CaptureTestSupport.h"
#include "run/RunSequence.h"
#include "stages/DeviceState.h"
#include "support/StdoutCapture.h"
#include "vcam/vcam.h"

namespace {

TEST(SonixFrame, TheFrameFileHoldsTheCamerasBayerMosaicOfTheBars)
{
  constexpr uint32_t kWidth = 64, kHeight = 48, kFrames = 3;
  capturetest::ScratchDir dir;
  vcam::reset(vcam::Profile::all_formats);
  RunSettings s = DefaultRunSettings();
  std::snprintf(s.szFourCC, sizeof s.szFourCC, "S910");
  s.width = kWidth;
  s.height = kHeight;
  s.maxcount = kFrames;
  ResetDeviceState();
  testsupport::StdoutCapture out;
  const int status = RunVidprobe(s);
  const std::string printed = out.finish();
  ASSERT_EQ(status, 0) << printed;
  ASSERT_EQ(dir.files(), capturetest::FrameNames(kFrames));
  for (uint32_t k = 0; k < kFrames; ++k) {
    const std::vector<uint8_t> raster = capturetest::ReadPpmRaster(dir.path() / dir.files()[k], kWidth, kHeight);
    ASSERT_EQ(raster.size(), size_t{kWidth} * kHeight * 3);
    const std::vector<uint8_t> mosaic = vcam::encode_frame(V4L2_PIX_FMT_SBGGR8, k, kWidth, kHeight);
    ASSERT_EQ(mosaic.size(), size_t{kWidth} * kHeight);
    int worst = 0;
    long total = 0;
    for (size_t i = 0; i < mosaic.size(); ++i) {
      const int diff = std::abs(int{raster[i]} - int{mosaic[i]});
      worst = std::max(worst, diff);
      total += diff;
    }
    EXPECT_LE(worst, 15) << "frame " << k;
    EXPECT_LT(static_cast<double>(total) / static_cast<double>(mosaic.size()), 1.0) << "frame " << k;
    EXPECT_TRUE(
        std::all_of(raster.begin() + static_cast<long>(mosaic.size()), raster.end(), [](uint8_t b) { return b == 0; }))
        << "frame " << k << ": the raster after the mosaic is not black";
  }
}

}  // namespace
