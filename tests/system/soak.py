#!/usr/bin/env python3
"""Soak: one window performs 50 successful updates in a row without growing.

The real program runs against the phone emulator (--loop, 1 MiB sample image). Each
update is started by a click on Start, as a person would after the first one (the
keyboard focus rests on Exit after an update), and ends when the phone has confirmed
the checksum, the program has released the port and the worker thread is gone. After
update 2 (everything warmed up) and after update 50 the program's open file
descriptors, threads and resident memory are read from /proc while the window is idle:
descriptors and threads must not grow at all, and resident memory by no more than
MEMORY_TOLERANCE_KIB. "program.log" must hold exactly one line per update.
"""

import os
import re
import time

from harness import (FIRMWARE_FILE, Failure, Session, command_line, log, overall_time_limit,
                     run_script, sleep_until)

UPDATES = 50
# The program allocates nothing per update on its own side: the engine's buffers are
# static, the worker's stack is unmapped when it ends and Qt's caches (glyphs of the
# status texts, the event queues) are full after the first updates. What still moves
# is the allocator's bookkeeping: glibc keeps an arena for the worker threads and trims
# freed pages lazily. Measured: about +130 KiB up to update 60 and nothing more up to
# update 300. 1 MiB leaves room for that on another machine, and a leak of 22 KiB per
# update or more still crosses it within the 48 updates measured.
MEMORY_TOLERANCE_KIB = 1024
REPLY_VALUE = 65535
LOG_LINE = re.compile(rf"^{REPLY_VALUE}  " r"\(\d{4}/\d{1,2}/\d{1,2} \d{1,2}\.\d{1,2}\.\d{1,2} "
                      r"DL_DOWNLOAD_CODE\)$")


def start_update(program, emulator):
    """Clicks Start until the phone sees the port opened. A click on a Start button that
    is still disabled does nothing; the next click follows 0.8 s later, while a
    started attempt is still inside its 1000 ms pause, so no update starts twice."""
    before = emulator.events.count()
    for _ in range(30):
        program.click_start()
        try:
            emulator.events.wait_for("host opened the port", 0.8, before)
            return
        except Failure:
            if not program.alive():
                raise Failure(f"the program ended (status {program.popen.returncode})")
    raise Failure("Start did not start an update within 30 clicks")


def await_idle(program, emulator, number):
    """Waits until update `number` has succeeded and the window is idle again."""
    ended, _, text = emulator.events.wait_for(re.compile(rf"^attempt {number} ended: "), 60,
                                              what=f"the end of update {number}")
    if not text.endswith(": final reply sent, checksum ok"):
        raise Failure(f"update {number}: the phone saw {text}")
    emulator.events.wait_for("host closed the port", 10, ended,
                             what=f"the port released after update {number}")
    # The worker's last steps enable Start; then the thread ends.
    if not sleep_until(lambda: not program.worker_threads(), 10):
        raise Failure(f"update {number}: the worker thread did not end")


def measure(program):
    """Descriptors, threads (with their names) and resident memory of the idle window."""
    names = []
    for tid in sorted(os.listdir(f"/proc/{program.pid}/task")):
        try:
            with open(f"/proc/{program.pid}/task/{tid}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return {"fds": len(os.listdir(f"/proc/{program.pid}/fd")),
            "threads": program.status_field("Threads"), "thread_names": names,
            "rss_kib": program.status_field("VmRSS")}


def under_address_sanitizer(program):
    with open(f"/proc/{program.pid}/maps") as maps:
        return "libasan" in maps.read()


def soak(session, updates, measured_after, problems):
    """Runs the updates; the figures after the updates in `measured_after`."""
    figures = {}
    directory = session.work_directory("soak")
    emulator = session.start_emulator(
        directory, ["--loop", "--reply-value", str(REPLY_VALUE),
                    "--compare", os.path.join(directory, FIRMWARE_FILE)])
    program = session.start_program(directory, traced=False)
    program.await_window()
    figures["sanitized"] = under_address_sanitizer(program)
    started = time.monotonic()
    for number in range(1, updates + 1):
        start_update(program, emulator)
        await_idle(program, emulator, number)
        logged = len(program.log_lines())
        if logged != number:
            problems.append(f"after update {number} program.log has {logged} lines")
        if number in measured_after:
            time.sleep(0.3)  # the queued window changes are applied
            figures[number] = measure(program)
            if program.held_ports():
                problems.append(f"after update {number} the port is still held")
    seconds = time.monotonic() - started
    lines = program.log_lines()
    bad = [line for line in lines if not LOG_LINE.match(line)]
    if bad:
        problems.append(f"log lines not in the expected form: {bad[:3]}")
    if len(lines) != updates:
        problems.append(f"program.log has {len(lines)} lines, expected {updates}")
    pressed_at = program.keys("Escape")
    status = program.wait(10)
    if status != 0:
        problems.append(f"Escape: exit status {status} (None: still running)")
    session.forget(program)
    exit_status, summary, violations = emulator.finish()
    if exit_status != 0 or violations:
        problems.append(f"the phone's verdict: exit {exit_status}, {summary}, {violations}")
    log(f"{updates} updates in {seconds:.0f} s ({seconds / updates:.2f} s each), "
        f"{len(lines)} log lines; Escape ended the program after "
        f"{time.monotonic() - pressed_at:.2f} s")
    return figures


def judge(figures, updates, measured_after, problems):
    log("after update   fds  threads  VmRSS (KiB)")
    for number in measured_after:
        f = figures[number]
        log(f"{number:>12}  {f['fds']:>4}  {f['threads']:>7}  {f['rss_kib']:>11}")
    first, last = figures[2], figures[updates]
    growth = last["rss_kib"] - first["rss_kib"]
    log(f"growth from update 2 to {updates}: fds {last['fds'] - first['fds']:+d}, "
        f"threads {last['threads'] - first['threads']:+d}, VmRSS {growth:+d} KiB "
        f"(tolerance {MEMORY_TOLERANCE_KIB} KiB)")
    if last["fds"] > first["fds"]:
        problems.append("open file descriptors grew")
    if last["threads"] > first["threads"]:
        problems.append(f"threads grew: {first['thread_names']} -> {last['thread_names']}")
    if figures["sanitized"]:
        # AddressSanitizer keeps freed memory in quarantine (up to 256 MiB), so resident
        # memory grows with every update whatever the program does; LeakSanitizer's
        # check when Escape ends the program judges the leaks instead.
        log("(AddressSanitizer build: resident memory not judged; its leak check at exit is)")
    elif growth > MEMORY_TOLERANCE_KIB:
        problems.append(f"resident memory grew by {growth} KiB")


def main():
    parser = command_line(__doc__.splitlines()[0])
    parser.add_argument("--updates", type=int, default=UPDATES, help="how many updates")
    arguments = parser.parse_args()
    updates = max(arguments.updates, 2)
    measured_after = sorted({2, updates} | set(range(10, updates, 10 if updates <= 100 else 50)))
    overall_time_limit(480)
    problems = []
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 arguments.keep) as session:
        try:
            figures = soak(session, updates, measured_after, problems)
            judge(figures, updates, measured_after, problems)
        finally:
            session.keep |= bool(problems)
    for problem in problems:
        log(f"FAIL {problem}")
    return 1 if problems else 0


if __name__ == "__main__":
    run_script(main)
