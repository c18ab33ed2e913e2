#pragma once

// What an attempt cannot do for the user and goes on without: each is said once in a
// program's run, by the front-ends that show such things (the command line, in its words).

class UpdateView;

enum class AttemptWarning {
    sleepNotHeldOff,         // the system would not hold off sleep
    lidNotHeldOff,           // sleep is held off, but a closed lid or the keys still suspend
    portLockOnlyWhileOpen,   // no lock folder to write in: the port is guarded while open only
    portLockThisSessionOnly, // no machine-wide name: programs of other sessions are not kept off
};

// Tells `view` of the warning, unless this program has said it before.
void warnOnce(UpdateView& view, AttemptWarning warning);
