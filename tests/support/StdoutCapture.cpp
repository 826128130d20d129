/*
 * Swaps descriptor 1 for an unlinked temporary file and later puts it back, reading the whole file
 * into a cached string, so that a second finish(), the destructor's included, changes nothing.
 */
#include "support/StdoutCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

StdoutCapture::StdoutCapture()
{
  std::fflush(stdout);
  char path[] = "/tmp/vidprobe-stdout-XXXXXX";
  file_fd_ = mkstemp(path);
  if (file_fd_ == -1) {
    std::perror("mkstemp");
    std::abort();
  }
  unlink(path);
  saved_fd_ = dup(STDOUT_FILENO);
  dup2(file_fd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
  finish();
}

std::string StdoutCapture::finish()
{
  if (finished_) {
    return text_;
  }
  finished_ = true;
  // Flushed before the descriptor is put back, so that buffered text lands in the file.
  std::fflush(stdout);
  dup2(saved_fd_, STDOUT_FILENO);
  close(saved_fd_);
  off_t end = lseek(file_fd_, 0, SEEK_END);
  text_.resize(static_cast<size_t>(end));
  if (end > 0 && pread(file_fd_, text_.data(), text_.size(), 0) != end) {
    text_.clear();
  }
  close(file_fd_);
  return text_;
}

}  // namespace testsupport
