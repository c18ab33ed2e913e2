"""A private system bus (dbus-daemon with a minimal system-like policy) for the tests of
holding off sleep, with the login manager's stand-in on it, or without one. Programs reach
it through DBUS_SYSTEM_BUS_ADDRESS; the stand-in's lines say which inhibitors were taken
and when each was let go."""

import os
import re
import subprocess

from harness import Child, Failure, LineLog, die_with_parent, sleep_until

POLICY = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

INHIBIT = re.compile(r"^inhibit (\d+) what=(.*) who=(.*) why=(.*) mode=(\S*)$")
RELEASED = re.compile(r"^released (\d+)$")
REFUSED = re.compile(r"^refused what=(.*)$")

# What an attempt holds: everything that may end the download, the lid and the keys
# included; and what it falls back to where the login manager keeps those.
EVERYTHING = "sleep:idle:shutdown:handle-lid-switch:handle-suspend-key:handle-hibernate-key"
SLEEP_AND_SHUTDOWN = "sleep:idle:shutdown"

# Where no bus listens: a program must find no system bus at all.
NO_BUS = {"DBUS_SYSTEM_BUS_ADDRESS": "unix:path=/nonexistent/q7n4-no-system-bus"}


class Inhibitor:
    def __init__(self, number, what, who, why, mode):
        self.number, self.what, self.who, self.why, self.mode = number, what, who, why, mode
        self.released = False

    def __repr__(self):
        state = "released" if self.released else "held"
        return f"<inhibitor {self.number} {self.what} {self.who!r} {self.why!r} {self.mode} {state}>"


class LoginBus:
    """The bus in `directory`, started at once; stopped with the session."""

    def __init__(self, session, directory, standin=None, refuse=False):
        """refuse: True refuses every inhibitor, "handle" those naming a handle-* key."""
        socket = os.path.join(directory, "system_bus_socket")
        config = os.path.join(directory, "system-bus.conf")
        with open(config, "w") as file:
            file.write(POLICY.format(socket=socket))
        daemon = subprocess.Popen(
            die_with_parent(["dbus-daemon", "--config-file", config, "--nofork",
                             "--print-address=1"]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        session.track(Child("dbus-daemon", daemon))
        if not daemon.stdout.readline():
            raise Failure("dbus-daemon did not start")
        self.env = {"DBUS_SYSTEM_BUS_ADDRESS": f"unix:path={socket}"}
        self.standin = None
        if standin:
            popen = subprocess.Popen(
                die_with_parent([standin, *({True: ["--refuse"], "handle": ["--refuse-handle"]}
                                             .get(refuse, []))]),
                env={**session.env, **self.env}, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            session.track(Child("login manager stand-in", popen))
            self.standin = LineLog(popen.stdout, "the login manager's stand-in")
            self.standin.wait_for("ready", 30, what="its name on the bus")

    def inhibitors(self):
        """Every inhibitor taken so far, in order, each with whether it was let go."""
        taken = {}
        for _, text in self.standin.snapshot():
            if match := INHIBIT.match(text):
                number = int(match.group(1))
                taken[number] = Inhibitor(number, *match.group(2, 3, 4, 5))
            elif match := RELEASED.match(text):
                taken[int(match.group(1))].released = True
        return list(taken.values())

    def refused(self):
        """The `what` of every inhibitor refused so far, in order."""
        return [match.group(1) for _, text in self.standin.snapshot()
                if (match := REFUSED.match(text))]

    def await_released(self, timeout=10):
        """The inhibitors once every one has been let go (or the time is out)."""
        sleep_until(lambda: all(inhibitor.released for inhibitor in self.inhibitors()), timeout)
        return self.inhibitors()
