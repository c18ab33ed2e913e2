#!/usr/bin/env python3
"""q7n4-flash with the cable pulled at every stage of an update: each row ends within 1 s
of the pull, with the port failure (exit status 5, "connect-failed") before the download
and the download's failure (8, "download-failed": the phone is partly written) from its
first step on; it names the failed serial call and the system's error in its outcome,
writes no log line, and leaves the port free (the program has ended, and the phone saw
no step out of order).

The port is named by its device path, as for a USB-serial adapter: once the cable is
pulled the device is gone, and the name leads nowhere."""

import json
import os
import re
import subprocess
import time

from cli_harness import (ENGLISH, Failure, check_rows, die_with_parent, expect, log, log_lines,
                        run_checks, run_script)

# Noticing takes a poll wake-up and a scheduler tick, not the phone's 3 s reply limit nor
# the probe's window; 1 s holds on a loaded machine.
NOTICE_LIMIT = 1.0
# The program's end is the moment timed; a ThreadSanitizer build pauses 1 s at exit unless
# told not to, which would be timed as the program's own.
ENVIRONMENT = {**ENGLISH, "TSAN_OPTIONS": ":".join(
    option for option in (os.environ.get("TSAN_OPTIONS", ""), "atexit_sleep_ms=0") if option)}
PORT_FAILURE = (5, "connect-failed")
DOWNLOAD_FAILED = (8, "download-failed")

# name, where the emulated phone pulls its cable, the exit status and outcome expected
STAGES = [
    ("probe", "probe", PORT_FAILURE),
    ("upload", "upload,position=4000", PORT_FAILURE),
    ("upload verdict", "upload_ack", PORT_FAILURE),
    ("pause before the reopen", "reopen", PORT_FAILURE),
    ("synchronisation", "sync", PORT_FAILURE),
    ("identity ready byte", "identity_ready", PORT_FAILURE),
    ("identity block", "identity,position=100", PORT_FAILURE),
    ("download ready byte", "download_ready", DOWNLOAD_FAILED),
    ("block header", "block_size,block=2", DOWNLOAD_FAILED),
    ("block piece", "block_piece,block=3,position=10", DOWNLOAD_FAILED),
    ("checksum", "checksum", DOWNLOAD_FAILED),
    ("final reply", "final_reply", DOWNLOAD_FAILED),
]


def pulled_row(session, flasher, name, step, expected):
    """Problems of one row (empty when it holds) and the time from the pull to the end."""
    directory = session.work_directory(f"pulled {name}")
    phone = session.start_emulator(directory, ["--fault", f"hang_up@{step}"])
    device = os.path.realpath(os.path.join(directory, "COM4"))
    popen = subprocess.Popen(die_with_parent([flasher, "--port", device, "--json"]), cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENVIRONMENT})
    try:
        stdout, stderr = popen.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        popen.kill()
        popen.communicate()
        raise Failure(f"{name}: q7n4-flash did not end within 120 s")
    ended = time.monotonic()
    # The emulator's lines are read on a thread of their own: under load its line of the
    # pull may come after the flasher's end.
    try:
        _, pulled_at, _ = phone.events.wait_for(re.compile(r"^fault: hang-up at "), 10)
    except Failure:
        pulled_at = None
    phone.finish()
    problems = []
    if pulled_at is None:
        return [f"the phone never pulled its cable at {step}"], None
    took = ended - pulled_at
    expected_status, expected_outcome = expected
    if popen.returncode != expected_status:
        problems.append(f"exit {popen.returncode}, expected {expected_status}")
    if took >= NOTICE_LIMIT:
        problems.append(f"ended {took:.2f} s after the pull")
    lines = stdout.decode("utf-8", "replace").splitlines()
    try:
        outcome = json.loads(lines[-1]) if lines else {}
    except ValueError:
        outcome = {}
    if outcome.get("event") != "outcome" or outcome.get("outcome") != expected_outcome:
        problems.append(f"the outcome: {lines[-1:] or 'none'}")
    if not outcome.get("error_call") or not outcome.get("error_name") or \
            not outcome.get("error_text") or not outcome.get("error_code"):
        problems.append(f"no failed serial call in the outcome: {outcome}")
    if log_lines(directory):
        problems.append("a log line was written")
    if problems:
        problems.append(f"stderr: {stderr.decode('utf-8', 'replace')}")
    return problems, took


def every_stage_ends_at_once(session, flasher):
    def check(row):
        name, step, expected = row
        problems, took = pulled_row(session, flasher, name, step, expected)
        shown = f"{took * 1000:.0f} ms after the pull" if took is not None else "no pull"
        return name, f"{name}: {shown}", problems, ""

    check_rows(STAGES, check)


def message_names_the_failed_call(session, flasher):
    directory = session.work_directory("pulled message")
    phone = session.start_emulator(directory, ["--fault", "hang_up@identity_ready"])
    device = os.path.realpath(os.path.join(directory, "COM4"))
    done = subprocess.run(die_with_parent([flasher, "--port", device]), cwd=directory,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120,
                          env={**session.env, **ENVIRONMENT})
    phone.finish()
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    expect(done.returncode == PORT_FAILURE[0], f"exit {done.returncode}: {lines}")
    # The call that failed with the system's name and words for it, then the outcome last.
    expect(len(lines) >= 2 and lines[-1].endswith("(connect-failed)"), f"the outcome: {lines}")
    expect(re.match(r"^[a-zA-Z ]+: E[A-Z]+ \(.+\)$", lines[-2]) is not None,
           f"the failed call: {lines[-2:]}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 500, [every_stage_ends_at_once,
                                                 message_names_the_failed_call]))
