// The note of the last failed serial call. Two atomics, not a lock: the worker writes,
// the front-end reads once the worker is done, and a torn pair in between only mixes
// two true reports.

#include "serial_failure.h"

namespace
{
std::atomic<const char*> failed_call{nullptr};
std::atomic<int> failed_code{0};
} // namespace

void serial_note_failure(const char* call, int code)
{
    failed_code.store(code);
    failed_call.store(call);
}

serial_failure serial_last_failure()
{
    serial_failure failure;
    failure.call = failed_call.load();
    failure.code = failed_code.load();
    return failure;
}

void serial_forget_failure()
{
    failed_call.store(nullptr);
    failed_code.store(0);
}
