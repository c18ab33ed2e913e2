#!/usr/bin/env python3
"""The window holds off sleep for each update attempt: a block inhibitor of the login
manager (a stand-in on a private system bus) for sleep, idle, shutdown, the lid switch and
the suspend and hibernate keys, asked for in Traditional Chinese under the program's name,
held while the download runs, let go when the attempt ends while the window stays open
(success, a failed download), and when Exit or the close box ends the program during the
download. The window shows nothing of it."""

import os
import re
import time

from harness import (Failure, Session, command_line, log, overall_time_limit, run_script,
                     sleep_until)
from login_bus import EVERYTHING, LoginBus

REASON = "手機韌體更新中,請勿關機或進入睡眠"
# The first block's report: the download runs. At the line's real pace the sample image's
# data blocks take some 11 s, so the download is surely still running when the inhibitor
# is looked at.
DOWNLOADING = "status 更新執行中, 請稍待"
PACED = ["--pace-baud", "line"]

# name, emulator arguments, how the attempt ends: a status text (the window stays open)
# or a key that ends the program during the download
ENDINGS = [
    ("success", PACED, "更新完成"),
    ("a hang-up in a block", [*PACED, "--fault", "hang_up@block_piece,block=3"], "更新失敗"),
    ("Exit during the download", PACED, "Escape"),
    ("the close box during the download", PACED, "alt+F4"),
]


SYSTEM_LOCK_FOLDER = "/run/lock"


def lock_files_of(pid):
    """The serial lock files in the system's folder that name `pid` as their owner."""
    owned = []
    for name in os.listdir(SYSTEM_LOCK_FOLDER) if os.path.isdir(SYSTEM_LOCK_FOLDER) else []:
        try:
            with open(os.path.join(SYSTEM_LOCK_FOLDER, name)) as file:
                if file.read().strip() == str(pid):
                    owned.append(name)
        except OSError:
            pass
    return owned


def describe(bus):
    return f"the stand-in saw {bus.inhibitors()}"


def attempt_ending(session, standin, name, arguments, ending):
    directory = session.work_directory(name)
    bus = LoginBus(session, directory, standin)
    session.start_emulator(directory, arguments)
    program = session.start_program(directory, environment=bus.env)
    program.await_window()
    if bus.inhibitors():
        raise Failure(f"{name}: an inhibitor before Start: {describe(bus)}")
    start = program.trace.count()
    program.keys("Return")
    begun, _, _ = program.trace.wait_for(DOWNLOADING, 60, start, what="the download")
    held = bus.inhibitors()
    expected = (EVERYTHING, os.path.basename(session.program_path), REASON, "block")
    if len(held) != 1 or held[0].released or \
            (held[0].what, held[0].who, held[0].why, held[0].mode) != expected:
        raise Failure(f"{name}: during the download, one held inhibitor {expected}: {describe(bus)}")
    if not ending.isascii():  # a status text, not a key
        program.trace.wait_for("start enabled", 60, begun, what="the end of the attempt")
        statuses = [text for _, _, text in program.trace.find_all(re.compile(r"^status "), begun)]
        if statuses[-1:] != [f"status {ending}"]:
            raise Failure(f"{name}: the last status texts {statuses[-3:]}")
        if not sleep_until(lambda: bus.inhibitors()[0].released, 10):
            raise Failure(f"{name}: the window is idle again, the inhibitor still held: "
                          f"{describe(bus)}")
        if not program.alive():
            raise Failure(f"{name}: the program ended (status {program.popen.returncode})")
        program.keys("Escape")
    else:
        locked = lock_files_of(program.pid)
        if not locked and os.access(SYSTEM_LOCK_FOLDER, os.W_OK):
            raise Failure(f"{name}: no lock file of the program's in {SYSTEM_LOCK_FOLDER}")
        program.keys(ending)
    status = program.wait(10)
    if status != 0:
        raise Failure(f"{name}: exit status {status}")
    if left := lock_files_of(program.pid):
        raise Failure(f"{name}: the program's lock files outlive it: {left}")
    released = bus.await_released()
    if len(released) != 1 or not released[0].released:
        raise Failure(f"{name}: after the program's end: {describe(bus)}")
    log(f"ok   {name}: held during the download, let go at the end")


def main():
    parser = command_line(__doc__.splitlines()[0])
    parser.add_argument("--standin", required=True, help="the login manager's stand-in")
    arguments = parser.parse_args()
    overall_time_limit(400)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 keep=arguments.keep) as session:
        for ending in ENDINGS:
            attempt_ending(session, os.path.abspath(arguments.standin), *ending)
    return 0


if __name__ == "__main__":
    run_script(main)
