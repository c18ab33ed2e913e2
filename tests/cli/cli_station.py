#!/usr/bin/env python3
"""q7n4-station with four emulated phones, one of them of the wrong region: the others are
updated, the summary says which failed, and the exit status is 1. Every stop request
reaches each flasher once, through the station, in a phone's ending and in a flasher's first
moments; a killed station takes its flashers with it; files that would fail every port are
refused once, before any port starts."""

import json
import os
import re
import shutil
import signal
import subprocess
import time

from cli_harness import (ENGLISH, FIRMWARE_FILE, awaits_a_fifo_reader, compare_with_image,
                         Run, die_with_parent, expect, expect_rows, log_lines, phone_verdict, run_checks,
                         run_program, run_script, sleep_until)

PORTS = ["COM4", "COM5", "COM6", "COM7"]
FAILING = "COM6"


def station_with_a_failing_phone(session, flasher):
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")
    directory = session.work_directory("station")
    phones = {}
    for port in PORTS:
        extra = ["--identity", "Q7N4-KRV-HK-Z105-0-V4_10_0"] if port == FAILING else []
        phones[port] = session.start_emulator(directory, [*compare_with_image(directory), *extra],
                                               port=port)
    run = run_program(session, [station, "--dir", directory, *PORTS], os.path.dirname(directory),
                      environment={"Q7N4_FLASH_PROGRAM": flasher})
    expect(run.status == 1, "exit 1 when a phone failed: " + run.describe())
    for port, phone in phones.items():
        status, equal = phone_verdict(phone)
        if port != FAILING:
            expect(status == 0 and equal, f"{port} updated (emulator {status}, equal {equal})")
    summary = run.stdout[run.stdout.index("PORT "):].splitlines()[1:]
    rows = {row.split()[0]: row.split()[1:3] for row in summary}
    expected = {port: ["wrong-region", "6"] if port == FAILING else ["success", "0"] for port in PORTS}
    expect(rows == expected, f"the summary {rows}, expected {expected}\n" + run.describe())
    expect(len(log_lines(directory)) == 3, f"three log lines: {log_lines(directory)}")
    expect(not re.search(r"[\x00-\x09\x0b-\x1f]", run.stdout), "plain lines on a pipe")


def ports_option(session, flasher):
    directory = session.work_directory("ports option")
    phones = [session.start_emulator(directory, compare_with_image(directory), port=port)
              for port in PORTS[:2]]
    run = run_program(session, [flasher, "--ports", ",".join(PORTS[:2])], directory)
    expect(run.status == 0, "both phones updated: " + run.describe())
    for phone in phones:
        status, equal = phone_verdict(phone)
        expect(status == 0 and equal, f"{phone.port} updated (emulator {status}, equal {equal})")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as stat:
                # The parent's pid is the second field after the name, which may hold spaces.
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            continue
    return found


def station_process(session, flasher, arguments, directory, environment=None, preexec_fn=None):
    """q7n4-station in a session of its own (its process group is the terminal's), JSON
    lines on a pipe."""
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")
    return subprocess.Popen(die_with_parent([station, "--json", *arguments]), cwd=directory,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=preexec_fn,
                            env={**session.env, **ENGLISH, "Q7N4_FLASH_PROGRAM": flasher,
                                 **(environment or {})})


def read_until(popen, text):
    lines = []
    while not any(text in line for line in lines):
        line = popen.stdout.readline().decode()
        expect(line, f"the station's output ended before {text!r}: {lines[-3:]}")
        lines.append(line)
    return lines


def as_the_terminal(popen):
    os.killpg(popen.pid, signal.SIGINT)  # the terminal's Ctrl-C: the station's group only


def by_kill(popen):
    popen.send_signal(signal.SIGTERM)


# name, the requests after the first Ctrl-C, whether the log is read, station's exit, the
# flasher's outcome
ENDING_REQUESTS = [
    ("one Ctrl-C, then the log read", [], True, 0, "success"),
    ("two Ctrl-Cs", [as_the_terminal], False, 1, "updated-without-log"),
    ("Ctrl-C, then SIGTERM", [by_kill], False, 1, "updated-without-log"),
]


def stop_requests_in_a_phones_ending(session, flasher):
    """A flasher whose phone is updated and whose log write hangs (program.log a FIFO not
    yet read) hears each request to the station once: the first lets its ending go on, a
    further one ends it at once, without its log line."""
    def run_row(row):
        name, further, log_read, station_status, outcome = row
        directory = session.work_directory(f"ending {name}")
        log_path = os.path.join(directory, "program.log")
        os.mkfifo(log_path)
        phone = session.start_emulator(directory, ["--reply-value", "4242"], port="COM4")
        popen = station_process(session, flasher, ["--dir", directory, "COM4"], directory)
        logged = None
        try:
            held = sleep_until(lambda: popen.poll() is not None or
                               any(awaits_a_fifo_reader(child) for child in children_of(popen.pid)),
                               60)
            expect(held and popen.poll() is None, "the flasher never came to write program.log")
            as_the_terminal(popen)
            lines = read_until(popen, "Press Ctrl-C again")
            time.sleep(0.5)  # time for any other signal to arrive and end the flasher
            expect(any(awaits_a_fifo_reader(child) for child in children_of(popen.pid)),
                   f"the flasher did not wait on for its log line: {lines[-2:]}")
            for request in further:
                request(popen)
            if log_read:
                with open(log_path, "rb") as log_file:
                    logged = log_file.read()
            started = time.monotonic()
            try:
                out, err = popen.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                popen.kill()
                out, err = popen.communicate()
        finally:
            if popen.poll() is None:
                popen.kill()
                popen.wait()
        phone_status, _ = phone_verdict(phone)
        last = json.loads((out.decode().splitlines() or ["{}"])[-1])

        def check():
            expect(popen.returncode != -signal.SIGKILL, "the station did not end within 10 s")
            expect(popen.returncode == station_status and last.get("outcome") == outcome,
                   f"exit {popen.returncode}, the flasher's outcome {last}")
            expect(phone_status == 0, f"the phone's verdict: exit {phone_status}")
            if log_read:
                expect(re.fullmatch(rb"4242  \(\d+/\d+/\d+ \d+\.\d+\.\d+ DL_DOWNLOAD_CODE\)\n",
                                    logged), f"the log line whole: {logged!r}")
            return f"exit {popen.returncode}, the flasher's outcome {outcome}"

        return name, Run(popen.returncode, out.decode(), err.decode(),
                         time.monotonic() - started), check

    expect_rows(ENDING_REQUESTS, run_row)


def a_request_before_the_flashers_watch_cancels(session, flasher):
    """The station's Ctrl-C came before its ports started: each flasher is asked to stop in
    its first moments, and still ends as a cancel, never by the signal's default."""
    def stop_request_pending():
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
        os.kill(os.getpid(), signal.SIGINT)

    for attempt in range(3):
        directory = session.work_directory(f"early request {attempt + 1}")
        record = os.path.join(directory, "record.csv")
        phones = [session.start_emulator(directory, ["--silent-probes", "1000000"], port=port)
                  for port in ("COM4", "COM5")]
        popen = station_process(session, flasher, ["--record", record, "--dir", directory,
                                                   "COM4", "COM5"], directory,
                                preexec_fn=stop_request_pending)
        out, err = popen.communicate(timeout=30)
        with open(record) as lines:
            outcomes = sorted(line.split(",")[3:5] for line in lines.read().splitlines()[1:])
        expect(outcomes == [["cancelled", "9"]] * 2,
               f"run {attempt + 1}: each port cancelled, recorded {outcomes}; exit "
               f"{popen.returncode}\n{out.decode()}{err.decode()}")
        for phone in phones:
            phone.finish()


def lock_files(folder):
    return os.listdir(folder)


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


# name, the phone, what the station's output shows once the flasher is there
KILLED_DURING = [
    ("the probe", ["--silent-probes", "1000000"], '"stage":"connecting"'),
    ("the download", ["--pace-baud", "line"], '"event":"block"'),
]


def a_killed_station_takes_its_flasher_with_it(session, flasher):
    """kill -9 of the station: its flasher ends as on a Ctrl-C (its lock file removed, so
    it ended by its own cancel) within a second or two, never holding the port."""
    def run_row(row):
        name, phone_arguments, shown = row
        directory = session.work_directory(f"killed during {name}")
        locks = os.path.join(directory, "locks")
        os.mkdir(locks)
        phone = session.start_emulator(directory, phone_arguments, port="COM4")
        popen = station_process(session, flasher, ["--continuous", "--dir", directory, "COM4"],
                                directory, environment={"Q7N4_TEST_LOCK_DIR": locks})
        try:
            read_until(popen, shown)
            flashers = children_of(popen.pid)
            held = lock_files(locks)
            popen.kill()
            popen.wait()
            killed_at = time.monotonic()
            ended = sleep_until(lambda: not any(alive(pid) for pid in flashers), 10)
            seconds = time.monotonic() - killed_at
        finally:
            if popen.poll() is None:
                popen.kill()
                popen.wait()
        phone.finish()

        def check():
            expect(len(flashers) == 1 and held, f"a flasher {flashers} holding a lock {held}")
            expect(ended and seconds < 3, f"the flasher ended {seconds:.1f} s after the kill")
            expect(not lock_files(locks), f"its lock file removed: {lock_files(locks)}")
            return f"the flasher ended {seconds:.2f} s after the kill, its lock removed"

        return name, Run(popen.returncode, "", popen.stderr.read().decode(), seconds), check

    expect_rows(KILLED_DURING, run_row)


# name, how the update folder is spoilt, exit status, the station's words
SPOILT_FOLDERS = [
    ("no firmware file", lambda folder: os.remove(os.path.join(folder, FIRMWARE_FILE)), 3,
     FIRMWARE_FILE),
    ("a firmware file that is a FIFO", lambda folder: (os.remove(os.path.join(folder, FIRMWARE_FILE)),
                                                      os.mkfifo(os.path.join(folder, FIRMWARE_FILE))),
     3, "no regular file"),
    ("no such folder", lambda folder: shutil.rmtree(folder), 2, "cannot work in"),
]


def continuous_station_checks_its_files_once(session, flasher):
    """--continuous with files that would fail every port: said once, before any port
    starts; nothing counted, nothing recorded."""
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")

    def run_row(row):
        name, spoil, status, words = row
        directory = session.work_directory(f"spoilt {name}")
        folder = os.path.join(directory, "update")
        os.mkdir(folder)
        for file_name in os.listdir(directory):
            if file_name != "update":
                shutil.copy(os.path.join(directory, file_name), folder)
        spoil(folder)
        record = os.path.join(directory, "record.csv")
        run = run_program(session, [station, "--continuous", "--record", record, "--dir", folder,
                                    "COM4", "COM5"], directory,
                          environment={"Q7N4_FLASH_PROGRAM": flasher}, timeout=20)

        def check():
            expect(run.status == status, f"exit {run.status}, expected {status}")
            said = run.stderr.splitlines()
            expect(len(said) == 1 and said[0].startswith("q7n4-station: ") and words in said[0],
                   f"one line that says why: {said}")
            expect(not run.stdout, f"no port's line: {run.stdout!r}")
            with open(record) if os.path.exists(record) else open(os.devnull) as lines:
                recorded = lines.read().splitlines()[1:]
            expect(not recorded, f"nothing recorded: {recorded}")
            return f"exit {run.status} after {run.seconds:.1f} s: {said[0]}"

        return name, run, check

    expect_rows(SPOILT_FOLDERS, run_row)


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 240, [
        station_with_a_failing_phone, ports_option, stop_requests_in_a_phones_ending,
        a_request_before_the_flashers_watch_cancels, a_killed_station_takes_its_flasher_with_it,
        continuous_station_checks_its_files_once]))
