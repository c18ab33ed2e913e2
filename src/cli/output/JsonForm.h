#pragma once

// The update as one JSON object per line, for scripts and q7n4-station: stages, notes,
// the identity, each block and the outcome, each with its time since the start.

#include <chrono>
#include <cstdio>
#include <memory>

#include "OutputForm.h"

std::unique_ptr<OutputForm> jsonForm(std::chrono::steady_clock::time_point startedAt,
                                     std::FILE* out);
