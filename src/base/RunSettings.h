// The run settings: every choice the program makes, fixed when it is built.
#pragma once

#include <cstdint>

// Every setting of RunSettings.def, laid out in its order. Read-only once the
// run has begun: nothing the driver answers is written back here.
struct RunSettings {
#define VIDPROBE_SETTING_TEXT(name, size, value, meaning) char name[size];
#define VIDPROBE_SETTING_FOURCC(name, value, meaning) char name[5];
#define VIDPROBE_SETTING_INT(name, value, meaning) int name;
#define VIDPROBE_SETTING_UINT(name, value, meaning) unsigned name;
#define VIDPROBE_SETTING_U64(name, value, meaning) uint64_t name;
#include "base/RunSettings.def"
#undef VIDPROBE_SETTING_TEXT
#undef VIDPROBE_SETTING_FOURCC
#undef VIDPROBE_SETTING_INT
#undef VIDPROBE_SETTING_UINT
#undef VIDPROBE_SETTING_U64
};

// How many settings RunSettings.def holds.
constexpr unsigned kRunSettingCount = 0
#define VIDPROBE_SETTING_TEXT(name, size, value, meaning) +1
#define VIDPROBE_SETTING_FOURCC(name, value, meaning) +1
#define VIDPROBE_SETTING_INT(name, value, meaning) +1
#define VIDPROBE_SETTING_UINT(name, value, meaning) +1
#define VIDPROBE_SETTING_U64(name, value, meaning) +1
#include "base/RunSettings.def"
#undef VIDPROBE_SETTING_TEXT
#undef VIDPROBE_SETTING_FOURCC
#undef VIDPROBE_SETTING_INT
#undef VIDPROBE_SETTING_UINT
#undef VIDPROBE_SETTING_U64
    ;

// The settings with the defaults this build was configured with.
RunSettings DefaultRunSettings();

// The V4L2 pixel format code of four characters: the first in the lowest byte.
uint32_t PixelFormatFromFourCC(const char szFourCC[5]);
