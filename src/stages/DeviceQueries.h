// The queries several stages make alike: the number of the current input or
// output, and a list walked by index until the driver refuses an entry.
#pragma once

#include <cstdio>
#include <cstring>

#include "base/Console.h"
#include "base/RunSettings.h"

// Asks `request` (VIDIOC_G_INPUT, VIDIOC_G_OUTPUT) for the current number into
// `number` (zeroed first), prints it on the line `line` (a printf format of
// one unsigned) or warns as `call`, and takes the settle pause.
void show_current_number(unsigned long request, const char* call, int& number, const char* line);

// Issues `request` on `record` (the answer stays there) and tells whether it
// succeeded; false, with nothing sent, once a stop signal has come.
bool list_entry(unsigned long request, void* record);

// Walks a list by index: for index 0, 1, ... the zeroed `record` with its
// index set goes to `request`, and each entry the driver gives is printed by
// `print_entry` after the settle pause. The first refused request, whatever
// its reason, ends the list (so does a stop signal) with the pause and an
// empty line.
template <typename Record>
void list_by_index(unsigned long request, Record& record, void (*print_entry)(const RunSettings&),
                   const RunSettings& settings)
{
  for (int i = 0;; ++i) {
    std::memset(&record, 0, sizeof record);
    record.index = static_cast<decltype(record.index)>(i);
    const bool listed = list_entry(request, &record);
    settle_pause();
    if (!listed) {
      std::printf("\n");
      return;
    }
    print_entry(settings);
  }
}
