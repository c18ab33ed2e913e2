"""Drives the built update program from outside, as a person at the machine would.

One Session is one private X display (Xvfb, with openbox for focus when it is
installed) and one scratch directory. Inside it the tests start the window program
in a directory holding the sample firmware files, the phone emulator (or a port
fixture) on COM4 there, press keys with xdotool and read what happened from the
program's window trace (test build), its exit status, "program.log", /proc and
the emulator's event lines.

Every wait has a time-out; a program that hangs fails the test, never the test
run. Everything started here is stopped again on the way out, also on failure,
and dies with this script if it is killed outright (parent-death signal).
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

FIRMWARE_FILE = "Q7N4-KRV-TW-Z105-0-V4_10_0.bin"
BOOT_LOADER_FILE = "boot921.hex"
LOG_FILE = "program.log"
WINDOW_NAME = "Tolvek Q7N4"
PORT = "COM4"

# Window-relative centre of the Start button (left 16, top 400, 169 x 41).
START_BUTTON_CENTRE = (16 + 84, 400 + 20)



def log_lines(directory):
    """The lines of program.log in `directory`; none when it is missing."""
    path = os.path.join(directory, LOG_FILE)
    if not os.path.exists(path):
        return []
    with open(path, encoding="latin-1") as log_file:
        return log_file.read().splitlines()

class Failure(Exception):
    """A check that did not hold; the message says what was expected and seen."""


class Abort(BaseException):
    """The whole run must stop (time budget spent, or a signal): no further row or stage
    runs, but everything started is still stopped on the way out."""


def log(text):
    print(text, flush=True)


def die_with_parent(command):
    """Makes a child die when this script dies, even by SIGKILL from a time-out."""
    if shutil.which("setpriv"):
        return ["setpriv", "--pdeathsig", "KILL", "--"] + command
    return command


def sleep_until(condition, timeout, step=0.02):
    """Short sleeps until condition() holds; False when the time runs out."""
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(step)


def _matcher(pattern):
    if callable(pattern):
        return pattern
    if isinstance(pattern, re.Pattern):
        return lambda line: pattern.search(line) is not None
    return lambda line: line == pattern


class LineLog:
    """The lines a child writes on stdout, each with the time it was read."""

    def __init__(self, stream, name):
        self.name = name
        self.lines = []  # (monotonic time, text)
        self.closed = False
        self._cond = threading.Condition()
        self._thread = threading.Thread(target=self._pump, args=(stream,), daemon=True)
        self._thread.start()

    def _pump(self, stream):
        for raw in iter(stream.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\n")
            with self._cond:
                self.lines.append((time.monotonic(), text))
                self._cond.notify_all()
        with self._cond:
            self.closed = True
            self._cond.notify_all()

    def count(self):
        with self._cond:
            return len(self.lines)

    def snapshot(self):
        with self._cond:
            return list(self.lines)

    def wait_for(self, pattern, timeout, start=0, what=None):
        """Index, time and text of the first matching line from `start` on."""
        match = _matcher(pattern)
        what = what or repr(pattern if not isinstance(pattern, re.Pattern) else pattern.pattern)
        deadline = time.monotonic() + timeout
        index = start
        with self._cond:
            while True:
                while index < len(self.lines):
                    at, text = self.lines[index]
                    if match(text):
                        return index, at, text
                    index += 1
                if self.closed:
                    raise Failure(f"{self.name} ended its output without {what}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"{self.name}: no {what} within {timeout:g} s")
                self._cond.wait(left)

    def find_all(self, pattern, start=0, end=None):
        match = _matcher(pattern)
        with self._cond:
            return [(i, at, text) for i, (at, text) in enumerate(self.lines[start:end], start)
                    if match(text)]


class Child:
    """A process started by a session, stopped by its own id."""

    def __init__(self, name, popen):
        self.name = name
        self.popen = popen
        self.pid = popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        """Exit status, or None when it is still running after `timeout` s."""
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, signum=signal.SIGTERM, grace=5.0):
        """Ends the process: `signum`, then SIGKILL after `grace` s. Its exit status."""
        if self.alive():
            try:
                self.popen.send_signal(signum)
            except ProcessLookupError:
                pass
            if self.wait(grace) is None:
                self.popen.kill()
                self.popen.wait()
        return self.popen.returncode


class Program(Child):
    """The window program, its trace (test build) and its view from /proc."""

    def __init__(self, session, popen, directory, traced):
        super().__init__("program", popen)
        self.session = session
        self.directory = directory
        self.trace = LineLog(popen.stdout, "the program") if traced else None
        self.window = None

    # -- the window ------------------------------------------------------------------
    def await_window(self, timeout=60):
        if self.trace is not None:
            self.trace.wait_for("status 狀態列", timeout, what="the first status text")
        command = ["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                   str(self.pid), "--name", WINDOW_NAME]
        try:
            out = subprocess.run(command, env=self.session.env, capture_output=True,
                                 timeout=timeout, check=False).stdout.decode().split()
        except subprocess.TimeoutExpired:
            out = []
        if not out:
            raise Failure(f"the window did not appear within {timeout} s"
                          + ("" if self.alive() else f" (exit status {self.popen.returncode})"))
        self.window = out[0]
        return self.window

    def focus(self):
        self.session.focus(self.window)

    def keys(self, *keys):
        """Presses the keys on the focused window; the time just before the first."""
        self.focus()
        pressed_at = time.monotonic()
        self.session.xdotool("key", "--clearmodifiers", *keys)
        return pressed_at

    def click_start(self):
        x, y = START_BUTTON_CENTRE
        self.focus()
        pressed_at = time.monotonic()
        self.session.xdotool("mousemove", "--window", self.window, str(x), str(y), "click", "1")
        return pressed_at

    # -- what the trace says ---------------------------------------------------------
    def bar_at(self, end_index):
        """The bar's position after trace line `end_index` (0 before any change)."""
        bars = self.trace.find_all(re.compile(r"^bar -?\d+$"), 0, end_index + 1)
        return int(bars[-1][2].split()[1]) if bars else 0

    def attempt(self, keys, timeout):
        """Presses `keys` on an idle window and follows the attempt to its end."""
        start = self.trace.count()
        pressed_at = self.keys(*keys)
        begun, _, _ = self.trace.wait_for("start disabled", 10, start,
                                          what="'start disabled' after the key press")
        ended, ended_at, _ = self.trace.wait_for(
            "start enabled", timeout, begun, what="'start enabled' (the end of the attempt)")
        statuses = [text[len("status "):]
                    for _, _, text in self.trace.find_all(re.compile(r"^status "), begun, ended)]
        return Attempt(pressed_at, ended_at, statuses, self.bar_at(ended))

    # -- what /proc says ---------------------------------------------------------------
    def open_files(self):
        links = []
        fd_dir = f"/proc/{self.pid}/fd"
        for name in os.listdir(fd_dir):
            try:
                links.append(os.readlink(os.path.join(fd_dir, name)))
            except OSError:
                pass  # closed meanwhile
        return links

    def held_ports(self):
        """Terminals the program holds open: a serial port it has not released."""
        return [link for link in self.open_files()
                if link.startswith("/dev/pts/") or link.startswith("/dev/tty")]

    def status_field(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise Failure(f"no {field} in /proc/{self.pid}/status")

    def worker_threads(self):
        """Threads other than the main one that bear the program's own name: the update
        worker (Qt's own threads name themselves)."""
        with open(f"/proc/{self.pid}/comm") as comm:
            own = comm.read().strip()
        workers = []
        for tid in os.listdir(f"/proc/{self.pid}/task"):
            if int(tid) == self.pid:
                continue
            try:
                with open(f"/proc/{self.pid}/task/{tid}/comm") as comm:
                    if comm.read().strip() == own:
                        workers.append(int(tid))
            except OSError:
                pass  # ended meanwhile
        return workers

    def log_lines(self):
        return log_lines(self.directory)

    def stderr_text(self):
        path = os.path.join(self.directory, "program.stderr")
        with open(path, encoding="utf-8", errors="replace") as err:
            return err.read()

    def stderr_problems(self):
        """The end of what the program wrote to stderr, as a problem line, if it wrote any."""
        text = self.stderr_text().strip()
        return ["stderr: " + text[-600:]] if text else []


class Attempt:
    """One update attempt as the window showed it: its status texts in order, the last
    of them, and the bar's final position."""

    def __init__(self, pressed_at, ended_at, statuses, bar):
        self.pressed_at = pressed_at
        self.ended_at = ended_at
        self.statuses = statuses
        self.status = statuses[-1] if statuses else None
        self.bar = bar

    @property
    def seconds(self):
        return self.ended_at - self.pressed_at


class Emulator(Child):
    """The phone emulator on DIR/COM4; its event lines, summary and exit status."""

    def __init__(self, popen, directory, port=PORT):
        super().__init__("emulator", popen)
        self.directory = directory
        self.port = port
        self.events = LineLog(popen.stdout, f"the emulator on {port}")

    def await_ready(self, timeout=30):
        self.events.wait_for(re.compile(r"^phone on "), timeout, what="its port")
        if not os.path.lexists(os.path.join(self.directory, self.port)):
            raise Failure(f"the emulator reported its port but made no {self.port} link")

    def outcome_of(self, attempt_number, timeout):
        _, _, text = self.events.wait_for(
            re.compile(rf"^attempt {attempt_number} ended: "), timeout,
            what=f"the end of attempt {attempt_number}")
        return text.split(": ", 1)[1]

    def finish(self, timeout=10):
        """Stops it (SIGTERM) unless it has ended; (exit status, summary, violations)."""
        if self.wait(0.2) is None:
            self.popen.send_signal(signal.SIGTERM)
            if self.wait(timeout) is None:
                self.popen.kill()
                self.popen.wait()
                raise Failure(f"the emulator did not end within {timeout} s of SIGTERM")
        sleep_until(lambda: self.events.closed, 5)
        summary = [t for _, _, t in self.events.find_all(re.compile(r"^summary: "))]
        violations = [t for _, _, t in self.events.find_all(re.compile(r"^violation: "))]
        return self.popen.returncode, (summary[-1] if summary else None), violations


class SilentPort:
    """A pseudo-terminal linked as COM4 that nobody answers; counts what arrives."""

    def __init__(self, directory):
        self.master, self.slave = os.openpty()  # the slave stays open: no hang-up spin
        self.slave_path = os.ttyname(self.slave)
        self.link = os.path.join(directory, PORT)
        os.symlink(self.slave_path, self.link)
        self.received = bytearray()
        self._lock = threading.Lock()
        self._stop_r, self._stop_w = os.pipe()
        self._thread = threading.Thread(target=self._drain, daemon=True)
        self._thread.start()

    def _drain(self):
        while True:
            ready, _, _ = select.select([self.master, self._stop_r], [], [])
            if self._stop_r in ready:
                return
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            with self._lock:
                self.received += data

    def bytes_received(self):
        with self._lock:
            return bytes(self.received)

    def close(self):
        os.write(self._stop_w, b"x")
        self._thread.join(5)
        for fd in (self.master, self.slave, self._stop_r, self._stop_w):
            os.close(fd)
        if os.path.islink(self.link) and os.readlink(self.link) == self.slave_path:
            os.unlink(self.link)


HOLDER_SOURCE = r"""
import fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
fcntl.ioctl(fd, termios.TIOCEXCL)
print("held", flush=True)
sys.stdin.read()
"""


class PortHolder(Child):
    """Another program holding the device exclusively (flock and TIOCEXCL) until released."""

    def __init__(self, session, device):
        popen = subprocess.Popen(die_with_parent([sys.executable, "-c", HOLDER_SOURCE, device]),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
        super().__init__("port holder", popen)
        self.output = LineLog(popen.stdout, "the port holder")
        self.output.wait_for("held", 10, what="'held'")

    def release(self):
        self.popen.stdin.close()
        if self.wait(10) is None:
            raise Failure("the port holder did not let go")


class Session:
    """One X display (unless display=False, for programs without a window) and one
    scratch directory; stops everything it started."""

    def __init__(self, program, emulator, sample_files, keep=False, display=True,
                 screen="1024x768", window_manager=True):
        # The programs run in directories of their own: relative paths would not hold there.
        self.program_path = os.path.abspath(program)
        self.emulator_path = os.path.abspath(emulator)
        self.sample_files_path = os.path.abspath(sample_files)
        self.keep = keep
        self.children = []
        self.root = tempfile.mkdtemp(prefix="q7n4-system-")
        self.env = dict(os.environ)
        self.window_manager = False
        self.display = display
        # The screen's size, and whether a window manager frames (and may move) windows.
        self.screen = screen
        self.wants_window_manager = window_manager

    # -- lifetime ------------------------------------------------------------------
    def __enter__(self):
        try:
            if self.display:
                self._start_display()
            self._make_sample_files()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, kind, value, traceback):
        self.close(failed=kind is not None)
        return False

    def close(self, failed=False):
        # Nothing may interrupt the clean-up itself; it is bounded by the stops' grace.
        signal.alarm(0)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        for child in reversed(self.children):
            child.stop()
        self.children.clear()
        if self.keep or failed:
            log(f"(scratch directory kept: {self.root})")
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def track(self, child):
        self.children.append(child)
        return child

    def forget(self, child):
        if child in self.children:
            self.children.remove(child)

    # -- the display -----------------------------------------------------------------
    def _start_display(self):
        for tool in ("Xvfb", "xdotool"):
            if not shutil.which(tool):
                raise Failure(f"{tool} is not installed")
        read_end, write_end = os.pipe()
        popen = subprocess.Popen(
            die_with_parent(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             f"{self.screen}x24", "-nolisten", "tcp", "-noreset"]),
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.track(Child("Xvfb", popen))
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_end)
        runtime = os.path.join(self.root, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update({"DISPLAY": ":" + number.decode().strip(), "QT_QPA_PLATFORM": "xcb",
                         "XDG_RUNTIME_DIR": runtime,
                         "XDG_CONFIG_HOME": os.path.join(self.root, "config")})
        # A window manager gives the window the keyboard focus the way a desktop does.
        if self.wants_window_manager and shutil.which("openbox"):
            popen = subprocess.Popen(die_with_parent(["openbox", "--sm-disable"]), env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.track(Child("openbox", popen))
            if not sleep_until(lambda: self._xdotool_ok("get_num_desktops"), 30, 0.1):
                raise Failure("the window manager did not start")
            self.window_manager = True

    def _xdotool_ok(self, *arguments):
        return subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True,
                              timeout=30, check=False).returncode == 0

    def xdotool(self, *arguments, timeout=30):
        done = subprocess.run(["xdotool", *arguments], env=self.env, capture_output=True,
                              timeout=timeout, check=False)
        if done.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)}: {done.stderr.decode().strip()}")

    def focus(self, window):
        if self.window_manager:
            self.xdotool("windowactivate", "--sync", window)
        else:
            self.xdotool("windowfocus", "--sync", window)

    # -- files -------------------------------------------------------------------------
    def _make_sample_files(self):
        self.files = os.path.join(self.root, "files")
        os.mkdir(self.files)
        subprocess.run([self.sample_files_path, "--dir", self.files, "--size-mib", "1"],
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        for name in (FIRMWARE_FILE, BOOT_LOADER_FILE):
            if not os.path.exists(os.path.join(self.files, name)):
                raise Failure(f"sample_files made no {name}")

    def work_directory(self, name):
        """A fresh directory with the firmware image and the boot loader."""
        directory = os.path.join(self.root, re.sub(r"[^A-Za-z0-9_.-]+", "_", name))
        os.mkdir(directory)
        for file_name in (FIRMWARE_FILE, BOOT_LOADER_FILE):
            shutil.copyfile(os.path.join(self.files, file_name),
                            os.path.join(directory, file_name))
        return directory

    # -- the programs ------------------------------------------------------------------
    def start_program(self, directory, traced=True, environment=None):
        stderr = open(os.path.join(directory, "program.stderr"), "wb")
        popen = subprocess.Popen(die_with_parent([self.program_path]), cwd=directory,
                                 env={**self.env, **(environment or {})},
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE if traced else subprocess.DEVNULL,
                                 stderr=stderr)
        stderr.close()
        return self.track(Program(self, popen, directory, traced))

    def start_emulator(self, directory, arguments=(), ready_timeout=30, port=PORT):
        popen = subprocess.Popen(
            die_with_parent([self.emulator_path, "--dir", directory, "--port", port, *arguments]),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        emulator = self.track(Emulator(popen, directory, port))
        emulator.await_ready(ready_timeout)
        return emulator


def overall_time_limit(seconds):
    """Fails the run (with clean-up) when it takes longer than `seconds`, and turns
    SIGTERM into the same clean failure."""

    def expire(signum, _frame):
        raise Abort(f"the run took longer than its {seconds} s budget"
                    if signum == signal.SIGALRM else f"stopped by signal {signum}")

    signal.signal(signal.SIGALRM, expire)
    signal.signal(signal.SIGTERM, expire)
    signal.alarm(seconds)


def run_script(main):
    """Exits with what main returns; a run that failed or was stopped says why and exits 1."""
    try:
        sys.exit(main())
    except (Failure, Abort) as failure:
        log(f"FAIL {failure}")
        sys.exit(1)


def command_line(description):
    import argparse
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True, help="the window program to drive")
    parser.add_argument("--emulator", required=True, help="the phone_emulator program")
    parser.add_argument("--sample-files", required=True, help="the sample_files program")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    return parser


def add_part_argument(parser):
    """--part K/N, for a script whose cases are split into N tests that run side by side."""
    parser.add_argument("--part", default="1/1",
                        help="K/N: of the cases chosen, the Kth and every Nth after it")


def part_of(cases, part_text):
    """The cases of one part ("K/N") of a script split into N tests that run side by side."""
    part, parts = (int(number) for number in part_text.split("/"))
    if not 1 <= part <= parts:
        raise Failure(f"no part {part_text}")
    return cases[part - 1::parts]
