// vidprobe: exercises one V4L2 capture device with the settings it was built with.
#include "base/RunSettings.h"
#include "run/Arguments.h"
#include "run/RunSequence.h"

int main(int argc, char** argv)
{
  const RunSettings settings = DefaultRunSettings();
  if (argc > 1) return answer_arguments(settings, argc, argv);
  return RunVidprobe(settings);
}
