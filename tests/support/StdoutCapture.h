// Captures what the program prints on standard output during a test.
#pragma once

#include <string>

namespace testsupport {

// Redirects standard output (the stream and descriptor 1) into a temporary
// file from construction until finish(), which returns everything printed.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Flushes the stream, restores standard output and returns the text.
  std::string finish();

 private:
  int saved_fd_ = -1;
  int file_fd_ = -1;
  std::string text_;
  bool finished_ = false;
};

}  // namespace testsupport
