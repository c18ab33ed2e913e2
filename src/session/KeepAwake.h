#pragma once

// Holds off sleep while an update attempt runs: a laptop that suspends in the middle of
// a download leaves a phone with half its firmware. The machine counts neither serial
// traffic nor a window that only redraws its bar as activity, so the attempt says so
// itself, for its whole length.
//
// Linux: a block inhibitor of the login manager (org.freedesktop.login1) on the system
// bus for sleep, idle, shutdown, the lid switch and the suspend and hibernate keys (a
// plain sleep inhibitor does not stop the suspend on a closed lid), let go by closing
// its descriptor. Where the login manager's policy refuses the lid and the keys, sleep,
// idle and shutdown alone. Windows: the attempt's thread asks
// for the system to stay up (SetThreadExecutionState); construct and destroy on that
// one thread.

class KeepAwake
{
  public:
    // The reason given to the system is in the language of Language.
    KeepAwake();
    ~KeepAwake();
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // False when the system would not hold off sleep (no bus, no login manager, refused):
    // the attempt goes on regardless.
    bool holding() const { return holding_; }
    // False when sleep is held off but a closed lid or the suspend key may still suspend.
    bool holdingLidAndKeys() const { return holdingLidAndKeys_; }

  private:
    bool holding_ = false;
    bool holdingLidAndKeys_ = false;
    int inhibitor_ = -1; // Linux: the login manager's descriptor, closed to let go
};

// Why the machine must stay up, in the language (0 English, 1 Traditional Chinese), for
// the system's list of programs that hold off sleep or the end of the session.
const char* keepAwakeReason(int language);

// True while a download writes the phone: ending the user's session now would leave the
// phone half written, so a window refuses it meanwhile.
bool sessionEndWouldBreakUpdate();
