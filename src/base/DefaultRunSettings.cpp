// The defaults this build was configured with (see RunSettings.def).
#include <cstring>

#include "RunSettingsDefaults.h"
#include "base/RunSettings.h"

// The build read as many settings from RunSettings.def as the program sees.
static_assert(VIDPROBE_SETTING_COUNT == kRunSettingCount);

// Gathers the defaults through the five macros, which the settings list expands once per setting,
// so a setting added there needs no edit here.
RunSettings DefaultRunSettings()
{
  RunSettings s;
  // Zeroing first leaves the bytes after a shorter text default as zeros.
  std::memset(&s, 0, sizeof s);
// The build stops if a text default, terminator included, outgrows its field.
#define VIDPROBE_SETTING_TEXT(name, size, value, meaning)           \
  static_assert(sizeof(VIDPROBE_DEFAULT_##name) <= sizeof(s.name)); \
  std::memcpy(s.name, VIDPROBE_DEFAULT_##name, sizeof(VIDPROBE_DEFAULT_##name));
// Exactly five bytes are accepted: four characters and the terminator.
#define VIDPROBE_SETTING_FOURCC(name, value, meaning)               \
  static_assert(sizeof(VIDPROBE_DEFAULT_##name) == sizeof(s.name)); \
  std::memcpy(s.name, VIDPROBE_DEFAULT_##name, sizeof(s.name));
#define VIDPROBE_SETTING_INT(name, value, meaning) s.name = VIDPROBE_DEFAULT_##name;
#define VIDPROBE_SETTING_UINT(name, value, meaning) s.name = VIDPROBE_DEFAULT_##name;
#define VIDPROBE_SETTING_U64(name, value, meaning) s.name = VIDPROBE_DEFAULT_##name;
#include "base/RunSettings.def"
#undef VIDPROBE_SETTING_TEXT
#undef VIDPROBE_SETTING_FOURCC
#undef VIDPROBE_SETTING_INT
#undef VIDPROBE_SETTING_UINT
#undef VIDPROBE_SETTING_U64
  return s;
}
