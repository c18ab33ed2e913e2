#pragma once

// What an attempt cannot do for the user and goes on without: each is said once in a
// program's run, in the language of Language, by the front-ends that show such things.

class UpdateView;

enum class AttemptWarning {
    sleepNotHeldOff,         // the system would not hold off sleep
    lidNotHeldOff,           // sleep is held off, but a closed lid or the keys still suspend
    portLockOnlyWhileOpen,   // no lock folder to write in: the port is guarded while open only
    portLockThisSessionOnly, // no machine-wide name: programs of other sessions are not kept off
};

// The name in the JSON stream ("sleep_not_held_off").
const char* attemptWarningName(AttemptWarning warning);
// The line for a terminal, "warning: ...", in the language (0 English, 1 Traditional Chinese).
const char* attemptWarningText(AttemptWarning warning, int language);

// Tells `view` of the warning, unless this program has said it before.
void warnOnce(UpdateView& view, AttemptWarning warning);
