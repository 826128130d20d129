// The bounded wait for a frame and the device calls that survive a signal,
// shared by read() capture and streaming capture.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "base/RunSettings.h"

// How a capture method ended. Early: the device stopped delivering (a wait
// that timed out, no buffer left with the driver, a lost device): the capture
// was torn down as usual and the run ends with status 1. Fatal: the device is
// already closed and the run ends with status 1 at once.
enum CaptureEnd { kCaptureComplete, kCaptureEndedEarly, kCaptureFatal };

// ioctl() and read() on the device, issued again when a signal other than a
// stop signal interrupted them (up to a bound).
int ioctl_retrying(int fd, unsigned long request, void* arg);
ssize_t read_retrying(int fd, void* buffer, size_t size);

enum FrameWait { kFrameReady, kFrameTimedOut, kFrameWaitStopped, kFrameSourceChanged };

// Waits up to `frametimeout` milliseconds for the device to be readable.
// Ready also when the wait is unbounded (0), when poll() cannot tell (it
// fails, or answers an error or hang-up: the dequeue or read then reports
// what is wrong). A wait that ends with no frame prints the time-out warning.
// When the capture watches source changes, the wait also watches events
// (POLLPRI, even when it is otherwise unbounded), and a source change ends it
// (kFrameSourceChanged, its cause printed).
FrameWait wait_for_frame(const RunSettings& settings);

// Whether poll() answers POLLERR on the device at once: a streaming queue in
// its error state (or one that cannot deliver at all).
bool queue_reports_error();
