#!/usr/bin/env python3
"""q7n4-flash where the lock folder cannot be written (not there, or read-only): the update
goes on, guarded only while the port is open, and the program says so once: a warning line
on standard error, or one JSON warning event."""

import os

from cli_harness import (compare_with_image, expect, expect_rows, log, phone_verdict, run_checks,
                         run_program, run_script)

WARNING = "the lock folder cannot be written"

# name, how the folder is made unwritable, JSON stream
FOLDERS = [
    ("no lock folder", "absent", False),
    ("no lock folder, JSON", "absent", True),
    ("a read-only lock folder", "read-only", False),
]


def unwritable_folder(directory, kind):
    folder = os.path.join(directory, "lock")
    if kind == "read-only":
        os.mkdir(folder, 0o555)
        if os.access(folder, os.W_OK):
            return None  # this user writes in any folder
    return folder


def warned_once_and_updated(session, flasher):
    def run_row(row):
        name, kind, json_stream = row
        directory = session.work_directory(name)
        folder = unwritable_folder(directory, kind)
        if folder is None:
            log(f"skip {name}: this user (uid {os.getuid()}) writes in a read-only folder")
            return None
        phone = session.start_emulator(directory, compare_with_image(directory))
        run = run_program(session, [flasher, "--port", "COM4", *(["--json"] if json_stream else [])],
                          directory, environment={"Q7N4_TEST_LOCK_DIR": folder})
        _, equal = phone_verdict(phone)

        def check():
            expect(run.status == 0 and equal, "the update went on to its end")
            if json_stream:
                warnings = [event for event in run.json_events() if event["event"] == "warning"
                            and event["warning"] == "port_lock_only_while_open"]
                expect(len(warnings) == 1 and WARNING in warnings[0]["text"],
                       f"one warning event of the lock: {run.stdout}")
                expect(run.json_events()[-1]["outcome"] == "success", "the outcome last")
            else:
                said = [line for line in run.stderr.splitlines() if WARNING in line]
                expect(len(said) == 1 and said[0].startswith("q7n4-flash: warning: "),
                       "one warning line on stderr: " + run.stderr)
            return "exit 0, warned once"

        return name, run, check

    expect_rows(FOLDERS, run_row)


def a_writable_folder_brings_no_warning(session, flasher):
    directory = session.work_directory("a writable lock folder")
    folder = os.path.join(directory, "lock")
    os.mkdir(folder)
    phone = session.start_emulator(directory, compare_with_image(directory))
    run = run_program(session, [flasher, "--port", "COM4"], directory,
                      environment={"Q7N4_TEST_LOCK_DIR": folder})
    _, equal = phone_verdict(phone)
    expect(run.status == 0 and equal, "updated: " + run.describe())
    expect(WARNING not in run.stderr, "no warning: " + run.stderr)
    expect(not os.listdir(folder), f"nothing left in the lock folder: {os.listdir(folder)}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 200, [warned_once_and_updated,
                                                  a_writable_folder_brings_no_warning]))
