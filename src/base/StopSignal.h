// The signals that end a run early but cleanly (SIGINT, SIGTERM, SIGHUP).
#pragma once

// Installs the handlers for the run: each records its signal, and blocking
// calls it interrupts return EINTR (no restart), so the capture can stop,
// finish or remove the frame it is writing and tear down as usual. SIGXFSZ is
// ignored: a file size limit then shows as a failed write.
void install_stop_signals();

// Puts back what the handlers replaced, and forgets any signal recorded.
void restore_stop_signals();

// The signal that asked the run to stop, or 0.
int stop_signal();

// A file that a second stop signal (which ends the process at once) removes
// first: a named temporary being written. nullptr: none. The path is copied.
void remove_at_abrupt_stop(const char* path);
