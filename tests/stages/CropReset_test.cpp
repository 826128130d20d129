// The crop reset: capabilities, the default rectangle set, and the read-back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "StageHarness.h"
#include "stages/CropReset.h"

namespace {

using stagetest::Refuse;

// Left, top, width and height. The same rectangle is the default reported by CropDriver, its
// normal read-back and the value the stage must send with VIDIOC_S_CROP.
constexpr v4l2_rect kDefault{8, 4, 704, 576};

// A cropping driver: answers the three crop requests itself.
struct CropDriver {
  // For the three error members, 0 means the request succeeds and any other value is the errno it
  // fails with. The cases fill these members by position, so their order matters.
  int cropcap_error = 0;
  int s_crop_error = 0;
  int g_crop_error = 0;
  // Independent of what VIDIOC_S_CROP sends, which lets a case accept the set and still report
  // another rectangle.
  v4l2_rect readback = kDefault;

  stagetest::Behaviour behaviour() const
  {
    // The lambda holds a copy of the driver, so the result stays usable after a temporary such as
    // CropDriver{} is gone.
    return [d = *this](unsigned long request, void* arg) -> std::optional<int> {
      switch (request) {
        case VIDIOC_CROPCAP: {
          if (d.cropcap_error) return Refuse(d.cropcap_error);
          auto* cap = static_cast<v4l2_cropcap*>(arg);
          // The bounds differ from the default in left, top, width and height, so a stage that
          // sent the bounds instead would not match kDefault.
          cap->bounds = {0, 0, 720, 584};
          cap->defrect = kDefault;
          cap->pixelaspect = {54, 59};
          return 0;
        }
        // The rectangle is not looked at or stored here. Its contents are checked from the sent
        // record in EveryRequestCarriesTheBufferTypeAndOnlyWhatItNeeds.
        case VIDIOC_S_CROP:
          if (d.s_crop_error) return Refuse(d.s_crop_error);
          return 0;
        case VIDIOC_G_CROP:
          if (d.g_crop_error) return Refuse(d.g_crop_error);
          static_cast<v4l2_crop*>(arg)->c = d.readback;
          return 0;
        default:
          return std::nullopt;
      }
    };
  }
};

// One driver and what the stage must print and do with it. The name also becomes the generated
// test's suffix, so it must be unique and a valid test name.
struct CropCase {
  const char* name;
  CropDriver driver;
  std::string out;
  std::vector<std::string> calls;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const CropCase& c, std::ostream* os)
{
  *os << c.name;
}

// One pause follows each request and one more ends the stage. Read-back mismatches use this list
// too, because comparing rectangles sends no request.
const std::vector<std::string> kAllAnswered = {
    "VIDIOC_CROPCAP -> 0", "pause", "VIDIOC_S_CROP -> 0", "pause", "VIDIOC_G_CROP -> 0", "pause", "pause"};

CropDriver ReadsBack(v4l2_rect rect)
{
  CropDriver d;
  d.readback = rect;
  return d;
}

class CropReset : public testing::TestWithParam<CropCase> {};

// Text and trace are both compared in full, so an extra warning, a skipped pause or a reordered
// request fails the case.
TEST_P(CropReset, ResetsToTheDefaultAndChecks)
{
  const CropCase& c = GetParam();
  stagetest::Fresh(vcam::Profile::webcam);
  RunSettings s = testsupport::EveryStageOff();
  s.bResetCrop = 1;
  const stagetest::StageResult r = stagetest::Run([&] { reset_crop(s); }, c.driver.behaviour());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.calls, c.calls);
}

// A refused VIDIOC_CROPCAP ends the stage after one pause, since there is no default to set. A
// refused VIDIOC_S_CROP does not: the read-back still runs, and 720x576 at 0,0 differs from the
// default, so both messages appear. When the read-back itself fails, only its warning is printed,
// because there is nothing to compare. The last four cases each change a single field, such as
// left 9 against 8.
INSTANTIATE_TEST_SUITE_P(
    Drivers, CropReset,
    testing::Values(
        CropCase{"Accepted", CropDriver{}, "", kAllAnswered},
        CropCase{"NoCropping",
                 CropDriver{EINVAL, 0, 0, kDefault},
                 "ioctl() VIDIOC_CROPCAP warning : Invalid argument. \n",
                 {"VIDIOC_CROPCAP -> -1 EINVAL", "pause"}},
        CropCase{"SetRefusedReadBackOther",
                 CropDriver{0, EBUSY, 0, v4l2_rect{0, 0, 720, 576}},
                 "ioctl() VIDIOC_S_CROP warning : Device or resource busy. \nCannot reset cropping settings. \n",
                 {"VIDIOC_CROPCAP -> 0", "pause", "VIDIOC_S_CROP -> -1 EBUSY", "pause", "VIDIOC_G_CROP -> 0", "pause",
                  "pause"}},
        CropCase{"ReadBackFails",
                 CropDriver{0, 0, ENOTTY, v4l2_rect{}},
                 "ioctl() VIDIOC_G_CROP warning : Inappropriate ioctl for device. \n",
                 {"VIDIOC_CROPCAP -> 0", "pause", "VIDIOC_S_CROP -> 0", "pause", "VIDIOC_G_CROP -> -1 ENOTTY", "pause",
                  "pause"}},
        // The comparison is exact, field by field.
        CropCase{"LeftMoved", ReadsBack({9, 4, 704, 576}), "Cannot reset cropping settings. \n", kAllAnswered},
        CropCase{"TopMoved", ReadsBack({8, 5, 704, 576}), "Cannot reset cropping settings. \n", kAllAnswered},
        CropCase{"WidthRounded", ReadsBack({8, 4, 703, 576}), "Cannot reset cropping settings. \n", kAllAnswered},
        CropCase{"HeightRounded", ReadsBack({8, 4, 704, 574}), "Cannot reset cropping settings. \n", kAllAnswered}),
    [](const testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

TEST(CropResetRecords, EveryRequestCarriesTheBufferTypeAndOnlyWhatItNeeds)
{
  stagetest::Fresh(vcam::Profile::webcam);
  RunSettings s = testsupport::EveryStageOff();
  s.bResetCrop = 1;
  // A type other than capture shows that the setting reaches all three requests.
  s.buffertype = V4L2_BUF_TYPE_VIDEO_OVERLAY;
  // Filling both records with 0xAB makes leftovers visible: a byte the stage neither clears nor
  // sets would differ from the zeroed record expected below.
  std::memset(&device.v_cropcap, 0xAB, sizeof device.v_cropcap);
  std::memset(&device.v_crop, 0xAB, sizeof device.v_crop);
  const stagetest::StageResult r = stagetest::Run([&] { reset_crop(s); }, CropDriver{}.behaviour());

  constexpr uint32_t kOverlay = V4L2_BUF_TYPE_VIDEO_OVERLAY;
  // Exactly one record must exist before it is indexed, hence ASSERT rather than EXPECT.
  ASSERT_EQ(r.sent_with(VIDIOC_CROPCAP).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_CROPCAP)[0].bytes,
            stagetest::ClearedRecord<v4l2_cropcap>([](v4l2_cropcap& cap) { cap.type = kOverlay; }));
  ASSERT_EQ(r.sent_with(VIDIOC_S_CROP).size(), 1u);
  // Only the set request carries a rectangle; the read-back request below must go out with its
  // rectangle zeroed.
  EXPECT_EQ(r.sent_with(VIDIOC_S_CROP)[0].bytes, stagetest::ClearedRecord<v4l2_crop>([](v4l2_crop& crop) {
              crop.type = kOverlay;
              crop.c = kDefault;
            }));
  ASSERT_EQ(r.sent_with(VIDIOC_G_CROP).size(), 1u);
  EXPECT_EQ(r.sent_with(VIDIOC_G_CROP)[0].bytes,
            stagetest::ClearedRecord<v4l2_crop>([](v4l2_crop& crop) { crop.type = kOverlay; }));
}

TEST(CropResetRecords, TvCardKeepsItsDefaultRectangle)
{
  stagetest::Fresh(vcam::Profile::tv);
  vcam::model().crop_supported = true;
  RunSettings s = testsupport::EveryStageOff();
  s.bResetCrop = 1;
  // No behaviour is passed, so the virtual camera answers the crop requests itself. Empty output
  // means its read-back equalled its default.
  const stagetest::StageResult r = stagetest::Run([&] { reset_crop(s); });
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.calls, kAllAnswered);
}

// A multi-planar stream crops with the single-planar type, whether the type
// comes from the settings or was chosen for the device.
TEST(CropResetRecords, MultiplanarStreamCropsWithTheSingleplanarType)
{
  for (const bool chosen : {false, true}) {
    SCOPED_TRACE(chosen ? "chosen for the device" : "from the settings");
    stagetest::Fresh(vcam::Profile::tv);
    vcam::model().crop_supported = true;
    RunSettings s = testsupport::EveryStageOff();
    s.bResetCrop = 1;
    // Each pass sets just one source of the type. In the chosen pass the settings keep their own
    // type, so both sources are tested separately.
    if (chosen) {
      device.chosen_buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    } else {
      s.buffertype = V4L2_BUF_TYPE_VIDEO_CAPTURE_MPLANE;
    }
    const stagetest::StageResult r = stagetest::Run([&] { reset_crop(s); });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.calls, kAllAnswered);
    for (const unsigned long request : {VIDIOC_S_CROP, VIDIOC_G_CROP}) {
      ASSERT_EQ(r.sent_with(request).size(), 1u);
      EXPECT_EQ(r.sent_with(request)[0].as<v4l2_crop>().type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE});
    }
    // Checked apart from the loop because this request carries a v4l2_cropcap, not a v4l2_crop.
    ASSERT_EQ(r.sent_with(VIDIOC_CROPCAP).size(), 1u);
    EXPECT_EQ(r.sent_with(VIDIOC_CROPCAP)[0].as<v4l2_cropcap>().type, uint32_t{V4L2_BUF_TYPE_VIDEO_CAPTURE});
  }
}

}  // namespace
