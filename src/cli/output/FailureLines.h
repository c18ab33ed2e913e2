#pragma once

// The serial call that failed, beside an outcome: what the system said, for the user to
// read and a script to act on.

#include <string>

#include "JsonText.h"

// "open: ENOENT (No such file or directory)": empty after an update or a cancel, when no
// call failed, or when the outcome's text already names the failure (a port that cannot
// be opened, a port whose lock another program holds).
std::string failureLine(int exitStatus, const std::string& outcomeText);

// The failed call's name, call, code and text, when a call failed and the phone is not
// updated.
void addFailureFields(JsonObject& outcome, int exitStatus);
