// A checked choice: the value is set, the settle pause taken, the value read
// back, compared with the one asked for and a notice printed when they
// differ. Each stage names its steps in a SetThenVerify record.
#pragma once

#include <cstddef>

struct SetThenVerify {
  unsigned long set_request;  // the request that sets the value
  const char* set_call;       // its name in the warning of a failed set
  unsigned long get_request;  // the request that reads it back
  const char* get_call;       // its name in the warning of a failed read-back
  const char* notice;         // printed when the value read back differs
  // The read-back starts from the record as it was asked with its value
  // zeroed; otherwise from the record as the set request left it.
  bool read_back_from_zero;
  // A failed read-back leaves the value asked for in the record (reported as
  // the one in use, unverified); otherwise what the failed request left.
  bool unverified_keeps_request;
};

// The largest record a checked choice takes.
constexpr size_t kMaxCheckedRecord = 16;

// Runs the steps of `step` on `record` (`record_size` bytes, at most
// kMaxCheckedRecord: the argument of both requests, holding the request),
// comparing the `value_size` bytes at `value` within it.
void set_then_verify_bytes(const SetThenVerify& step, void* record, size_t record_size, void* value, size_t value_size);

// Runs the steps of `step` on `record`, the argument of both requests, which
// holds the value asked for and is the value compared.
template <typename Record>
void set_then_verify(const SetThenVerify& step, Record& record)
{
  static_assert(sizeof record <= kMaxCheckedRecord);
  set_then_verify_bytes(step, &record, sizeof record, &record, sizeof record);
}

// The same for a record that holds the compared `value` beside other fields.
template <typename Record, typename Value>
void set_then_verify(const SetThenVerify& step, Record& record, Value& value)
{
  static_assert(sizeof record <= kMaxCheckedRecord);
  set_then_verify_bytes(step, &record, sizeof record, &value, sizeof value);
}
