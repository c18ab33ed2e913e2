#pragma once

// The words for a port that cannot be used, from the system's last failed serial call:
// the reason, the device (and the device a link such as ./COM4 leads to), the system's
// words, the process that holds it, and what to do.

#include <string>

#include "PortCheck.h"
#include "PortChoice.h"

std::string portProblemText(PortProblem problem, const PortChoice& port, int language);
