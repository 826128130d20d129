// vidprobe: exercises one V4L2 capture device with the settings it was built with.
#include "base/RunSettings.h"
#include "run/RunSequence.h"

int main()
{
  const RunSettings settings = DefaultRunSettings();
  return RunVidprobe(settings);
}
