// Console and timing conventions shared by every stage. Everything goes to
// standard output through the ordinary buffered stream, never flushed here.
#pragma once

// The settle pause: time for the driver to apply a change before the next request.
constexpr unsigned kSettlePauseMicroseconds = 100000;
void settle_pause();

// "<call> warning : <system text>. \n" for a failure the run survives, with the
// text for the errno current at the call. `call` is e.g. "ioctl() VIDIOC_G_FMT".
void print_warning(const char* call);

// The same form with " error : ", for the failures that end the run.
void print_error(const char* call);

// The last error line printed: its call and error number (call nullptr when
// none was printed since clear_error_line()). The run explains it at its end.
struct ErrorLine {
  const char* call;
  int err;
};
ErrorLine last_error_line();
void clear_error_line();

// A verification notice: the fixed sentence (ending in ". ") and a line break.
void print_notice(const char* sentence);
