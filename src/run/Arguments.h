// The command line: vidprobe takes no arguments. Given any, it does not run:
// it explains what this build does and how to change it, or prints its version.
#pragma once

#include <cstdio>

#include "base/RunSettings.h"

// Answers a command line with arguments (argc > 1) without opening or writing
// anything: "--version" alone prints the version on standard output and gives
// 0; anything else prints the usage text on standard error and gives 2.
int answer_arguments(const RunSettings& settings, int argc, const char* const* argv);

// The usage text: what this build of the program does with `settings`
// (device, format, size, capture method, frame count, where the frames go),
// how to change a setting, and where the settings are described.
void print_usage(std::FILE* to, const RunSettings& settings);
