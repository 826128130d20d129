// The way out of a failed run: one line on standard error that names the
// device and the likely cause of the error line that ended the run.
#pragma once

#include "base/Console.h"
#include "base/RunSettings.h"

// Prints the hint for `error` (the call and error number of the run's last
// error line) on standard error; nothing when no error line was printed.
void print_failure_hint(const RunSettings& settings, ErrorLine error);
