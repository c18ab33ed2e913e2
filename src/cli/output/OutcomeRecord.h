#pragma once

// The record of an attempt, from the outcome the flasher reports: the same figures in the
// outcome line and in the record.

#include <string>

#include "OutputForm.h"
#include "Record.h"

// `identity` is the phone's identity text (empty when unread); the port is the caller's.
AttemptRecord outcomeRecord(const OutcomeReport& report, const std::string& identity);
