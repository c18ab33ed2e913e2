"""The Linux system tests' session (tests/system/harness.py), for the Windows window
program under Wine: the same private display, scratch directories, sample files and
phone emulator; the program runs through Wine in a prefix whose COM4 leads to the
emulator's port, and a window probe (window_probe.exe, in the same prefix) reports what
the window shows, line by line, in the form the Linux test build prints its trace.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))

import harness  # noqa: E402  (the path above first)
from harness import PORT, Child, Failure, LineLog, die_with_parent, sleep_until  # noqa: E402

# Wine's registry: the Windows faces of the design mapped to the Chinese face Debian
# installs (fonts-arphic-uming), as a Traditional Chinese Windows has them.
FONT_REPLACEMENTS = """REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]
"PMingLiU"="AR PL UMing TW"
"新細明體"="AR PL UMing TW"
"""


def map_fonts(environment, directory):
    """Puts the font replacements into the prefix (UTF-16, as regedit reads them)."""
    path = os.path.join(directory, "fonts.reg")
    with open(path, "w", encoding="utf-16") as stream:
        stream.write(FONT_REPLACEMENTS)
    subprocess.run(["wine", "regedit", "/S", path], env=environment, check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def terminal_holders(device):
    """Processes that hold `device` open: a port not released (Wine's server included)."""
    holders = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        fd_dir = f"/proc/{pid}/fd"
        try:
            links = [os.readlink(os.path.join(fd_dir, fd)) for fd in os.listdir(fd_dir)]
        except OSError:
            continue  # gone, or not ours to read
        if device in links:
            holders.append(int(pid))
    return holders


class WineProgram(harness.Program):
    """The window program under Wine; its trace is the window probe's report."""

    def __init__(self, session, popen, probe, directory):
        super().__init__(session, popen, directory, traced=False)
        self.probe = probe
        self.trace = LineLog(probe.popen.stdout, "the window probe")

    def stop(self, *arguments, **keywords):
        status = super().stop(*arguments, **keywords)
        self.probe.stop()
        return status


def wine_command_line(description):
    """The Linux harness's options, and the window probe and prefix of every Wine run."""
    parser = harness.command_line(description)
    parser.add_argument("--probe", required=True, help="window_probe.exe")
    parser.add_argument("--prefix", required=True, help="the Wine prefix")
    return parser


class WineSession(harness.Session):
    def __init__(self, program, probe, emulator, sample_files, prefix, keep=False,
                 map_chinese_faces=True, **display):
        super().__init__(program, emulator, sample_files, keep, **display)
        self.probe_path = os.path.abspath(probe)
        self.prefix = os.path.abspath(prefix)
        # A Traditional Chinese Windows has the design's Chinese face; most others do not.
        self.map_chinese_faces = map_chinese_faces
        self.mapped_ports = set()

    @classmethod
    def from_arguments(cls, arguments, **options):
        """The session that a wine_command_line's parsed arguments name."""
        return cls(arguments.program, arguments.probe, arguments.emulator,
                   arguments.sample_files, arguments.prefix, arguments.keep, **options)

    def __enter__(self):
        super().__enter__()
        self.env.update({"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                         "WINEDLLOVERRIDES": "mscoree,mshtml="})
        if self.map_chinese_faces:
            map_fonts(self.env, self.root)
        return self

    def close(self, failed=False):
        self._unmap_port()
        super().close(failed)

    def _dos_device(self, port):
        return os.path.join(self.prefix, "dosdevices", port.lower())

    def _unmap_port(self):
        for port in self.mapped_ports:
            if os.path.islink(self._dos_device(port)):
                os.remove(self._dos_device(port))
        self.mapped_ports = set()

    def map_port(self, directory, port=PORT):
        """Wine's PORT (COM4) leads to DIRECTORY/PORT (the emulator's link to its
        terminal); no other port stays mapped."""
        self._unmap_port()
        if os.path.islink(self._dos_device(port)):
            os.remove(self._dos_device(port))
        os.symlink(os.path.join(directory, port), self._dos_device(port))
        self.mapped_ports.add(port)

    def wine(self, path, arguments=(), directory=None, stdout=subprocess.DEVNULL):
        popen = subprocess.Popen(die_with_parent(["wine", path, *arguments]), cwd=directory,
                                 env=self.env, stdin=subprocess.DEVNULL, stdout=stdout,
                                 stderr=subprocess.DEVNULL)
        return popen

    def start_program(self, directory, traced=True, environment=None, program=None,
                      probe_period_ms=10, port=PORT):
        """The program in DIRECTORY and its probe; the probe's lines are the trace. Wine's
        PORT leads to the emulator's link of that name in DIRECTORY."""
        self.map_port(directory, port)
        probe = self.track(Child("probe", self.wine(self.probe_path,
                                                    ["watch", str(probe_period_ms)],
                                                    stdout=subprocess.PIPE)))
        env_before = self.env
        self.env = {**self.env, **(environment or {})}
        try:
            popen = self.wine(program or self.program_path, directory=directory)
        finally:
            self.env = env_before
        return self.track(WineProgram(self, popen, probe, directory))

    def probe_once(self, *arguments):
        """Runs the probe to its end; its lines."""
        done = subprocess.run(["wine", self.probe_path, *arguments], env=self.env,
                              capture_output=True, timeout=120, check=False)
        if done.returncode != 0:
            raise Failure(f"window_probe {' '.join(arguments)} ended with {done.returncode}")
        return done.stdout.decode("utf-8").splitlines()

    def control_fonts(self, fonts_test):
        """Runs test_window_fonts.exe (the real window's fonts after start-up, every
        control's text drawn whole) in a directory of its own; each control's face."""
        directory = self.work_directory("fonts")
        done = subprocess.run(["wine", os.path.abspath(fonts_test)], cwd=directory, env=self.env,
                              capture_output=True, timeout=120, check=False)
        output = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            raise Failure(f"the window's fonts (exit {done.returncode}):\n{output}")
        return dict(line.split(" ", 2)[1:] for line in output.splitlines()
                    if line.startswith("font "))

    def wineserver_pid(self):
        """The Wine server of this prefix: it works in a directory named after the
        prefix's device and inode (under /tmp; its parent differs between builds)."""
        status = os.stat(self.prefix)
        server_dir = f"server-{status.st_dev:x}-{status.st_ino:x}"
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm") as stream:
                    name = stream.read().strip()
                if name.startswith("wineserver") and \
                        os.path.basename(os.readlink(f"/proc/{pid}/cwd")) == server_dir:
                    return int(pid)
            except OSError:
                continue
        raise Failure(f"no Wine server works in a directory {server_dir}")

    def emulator_device(self, directory):
        return os.path.realpath(os.path.join(directory, PORT))

    def await_released(self, device, timeout=5):
        if not sleep_until(lambda: not terminal_holders(device), timeout):
            raise Failure(f"{device} is still held by {terminal_holders(device)}")

    # -- the display -----------------------------------------------------------------
    def find_window(self, name, pid=None, timeout=30):
        """The first visible window (of process PID) whose name holds NAME."""
        owner = ["--pid", str(pid)] if pid is not None else []
        try:
            out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", *owner,
                                  "--name", name], env=self.env, capture_output=True,
                                 timeout=timeout, check=False).stdout.decode().split()
        except subprocess.TimeoutExpired:
            out = []
        if not out:
            raise Failure(f"no window {name!r} of process {pid} within {timeout} s")
        return out[0]

    def _geometry(self, window):
        done = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env,
                              capture_output=True, timeout=30, check=True)
        return dict(line.split("=", 1) for line in done.stdout.decode().split())

    def client_size(self, window):
        geometry = self._geometry(window)
        return int(geometry["WIDTH"]), int(geometry["HEIGHT"])

    def client_origin(self, window):
        """The window's top-left corner on the screen (xdotool's position counts the
        window manager's frame twice)."""
        done = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True,
                              timeout=30, check=True)
        corner = dict(re.findall(r"Absolute upper-left (X|Y):\s+(-?\d+)", done.stdout.decode()))
        return int(corner["X"]), int(corner["Y"])

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=60)
