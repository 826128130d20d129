// vidprobe: exercises one V4L2 capture device with the settings it was built with.
#include "run/RunSequence.h"
#include "run/RunSettings.h"

int main()
{
  const RunSettings settings = DefaultRunSettings();
  return RunVidprobe(settings);
}
