"""Runs q7n4-flash and q7n4-station as a script or a person at a terminal would, against
the phone emulator, in scratch directories of the system tests' harness (no display)."""

import json
import os
import pty
import re
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "system"))

from harness import (FIRMWARE_FILE, LOG_FILE, Failure, LineLog, PortHolder,  # noqa: E402,F401
                     Session, command_line, die_with_parent, log, log_lines,
                     overall_time_limit, run_script, sleep_until)

# The flasher's texts in English, whatever the machine's locale.
ENGLISH = {"LC_ALL": "C.UTF-8"}


class Run:
    """One finished run of a program: exit status, output and how long it took."""

    def __init__(self, status, stdout, stderr, seconds):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.seconds = seconds

    def json_events(self):
        events = []
        for line in self.stdout.splitlines():
            try:
                events.append(json.loads(line))
            except ValueError as error:
                raise Failure(f"not a JSON line ({error}): {line!r}")
        return events

    def describe(self):
        return f"exit {self.status} after {self.seconds:.1f} s\nstdout:\n{self.stdout}\nstderr:\n{self.stderr}"


def run_program(session, command, directory, environment=None, timeout=120):
    """Runs to its end with its output on pipes."""
    started = time.monotonic()
    try:
        done = subprocess.run(die_with_parent(command), cwd=directory, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout,
                              env={**session.env, **ENGLISH, **(environment or {})})
    except subprocess.TimeoutExpired:
        raise Failure(f"{command[0]} did not end within {timeout} s")
    return Run(done.returncode, done.stdout.decode("utf-8", "replace"),
               done.stderr.decode("utf-8", "replace"), time.monotonic() - started)


def run_on_terminal(session, command, directory, environment=None, timeout=120):
    """Runs to its end with a pseudo-terminal as its standard output."""
    controller, terminal = pty.openpty()
    started = time.monotonic()
    popen = subprocess.Popen(die_with_parent(command), cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=terminal, stderr=subprocess.PIPE,
                             env={**session.env, **ENGLISH, **(environment or {})})
    os.close(terminal)
    output = b""
    deadline = started + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            popen.kill()
            popen.wait()
            os.close(controller)
            raise Failure(f"{command[0]} did not end within {timeout} s")
        ready, _, _ = select.select([controller], [], [], left)
        try:
            chunk = os.read(controller, 65536) if ready else b""
        except OSError:  # the terminal is gone: the program has ended
            chunk = b""
        if not chunk:
            break
        output += chunk
    os.close(controller)
    status = popen.wait(timeout=10)
    return Run(status, output.decode("utf-8", "replace"), popen.stderr.read().decode(),
               time.monotonic() - started)


def compare_with_image(directory):
    """The emulator's arguments for judging its flash against the directory's image."""
    return ["--compare", os.path.join(directory, FIRMWARE_FILE)]


def phone_verdict(emulator):
    """(exit status, whether it saw its flash equal the image) once it has ended."""
    status, _, violations = emulator.finish()
    if violations:
        raise Failure(f"the emulator on {emulator.port} saw violations: {violations}")
    equal = bool(emulator.events.find_all(re.compile(r"^flash equals image")))
    return status, equal


def awaits_a_fifo_reader(pid):
    """Whether the process's main thread is held opening a FIFO that nobody reads."""
    try:
        with open(f"/proc/{pid}/wchan") as wchan:
            return wchan.read().strip() == "wait_for_partner"
    except OSError:
        return False


def run_checks(description, seconds, checks):
    """The script's whole run: its command line, a time budget, each check in turn with
    (session, the flasher) and a line when it holds."""
    arguments = command_line(description).parse_args()
    overall_time_limit(seconds)
    flasher = os.path.abspath(arguments.program)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 keep=arguments.keep, display=False) as session:
        for check in checks:
            check(session, flasher)
            log(f"ok   {check.__name__.replace('_', ' ')}")
    return 0


def check_rows(rows, check):
    """A table of cases checked row by row: check(row) returns (name, shown, problems,
    detail), or None for a row it skipped (having said why). Each row gets a line, ok or
    FAIL and what was shown; then one Failure names every row that failed, with its
    problems and the detail that helps to see why."""
    failures = []
    for row in rows:
        result = check(row)
        if result is None:
            continue
        name, shown, problems, detail = result
        log(f"{'ok  ' if not problems else 'FAIL'} {shown}")
        if problems:
            failures.append(f"{name}: {'; '.join(problems)}" + (f"\n{detail}" if detail else ""))
    if failures:
        raise Failure("\n".join(failures))


def expect_rows(rows, run_row):
    """A table of cases whose checks are expect() calls, through check_rows: run_row(row)
    runs one case and returns (name, run, check), or None for a row it skipped (having said
    why); check() raises Failure at the first broken expectation, else returns what the ok
    line shows after the name."""
    def checked(row):
        started = run_row(row)
        if started is None:
            return None
        name, run, check = started
        try:
            return name, f"{name}: {check()}", [], ""
        except Failure as failure:
            return name, name, [str(failure)], run.describe()
    check_rows(rows, checked)


def expect(condition, message):
    if not condition:
        raise Failure(message)
