/*
 * Issues the set request, then the read-back even when the set failed, so a refused value is still
 * checked against the device's own answer.
 */
#include "stages/SetThenVerify.h"

#include <sys/ioctl.h>

#include <cstring>

#include "base/Console.h"
#include "stages/DeviceState.h"

void set_then_verify_bytes(const SetThenVerify& step, void* record, size_t record_size, void* value, size_t value_size)
{
  unsigned char asked[kMaxCheckedRecord];
  // Either request may write into the record, so the comparison and the restores below need this
  // copy.
  std::memcpy(asked, record, record_size);
  const size_t value_offset =
      static_cast<size_t>(static_cast<unsigned char*>(value) - static_cast<unsigned char*>(record));

  if (ioctl(device.fd, step.set_request, record) == -1) print_warning(step.set_call);
  settle_pause();

  if (step.read_back_from_zero) {
    std::memcpy(record, asked, record_size);
    std::memset(value, 0, value_size);
  }
  if (ioctl(device.fd, step.get_request, record) == -1) {
    print_warning(step.get_call);
    // The copy spans the whole record, so the value lies at the same offset in it.
    if (step.unverified_keeps_request) std::memcpy(value, asked + value_offset, value_size);
  } else if (std::memcmp(value, asked + value_offset, value_size) != 0) {
    print_notice(step.notice);
  }
  settle_pause();
}
