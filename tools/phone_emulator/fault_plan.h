#pragma once

// The faults of one attempt: which reply each one replaces, and how often.

#include <string>
#include <vector>

#include "phone_emulator.h"

class fault_plan
{
  public:
    explicit fault_plan(std::vector<emulator_fault> faults);

    // Empty when every fault is one the phone can play; otherwise why not.
    std::string check() const;

    // Makes the faults of attempt `attempt` (0 = the first) ready to fire.
    void begin_attempt(int attempt);

    // The fault that replaces this reply, used up as it fires; null for none. For the
    // steps that count bytes (upload, identity) use first_at() instead.
    const emulator_fault* take(fault_step step, int block = 0, int position = 0);

    // The fault waiting inside a stream of bytes (upload, identity), without using it up.
    const emulator_fault* first_at(fault_step step) const;

  private:
    std::vector<emulator_fault> faults_;
    std::vector<int> uses_left_;
};
