#!/usr/bin/env python3
"""q7n4-station with four emulated phones, one of them of the wrong region: the others are
updated, the summary says which failed, and the exit status is 1. Ctrl-C at the terminal
reaches each flasher once, through the station."""

import json
import os
import re
import signal
import subprocess
import time

from cli_harness import (ENGLISH, awaits_a_fifo_reader, compare_with_image, die_with_parent,
                         expect, log_lines, phone_verdict, run_checks, run_program, run_script,
                         sleep_until)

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


def ctrl_c_at_the_terminal_in_a_phones_ending(session, flasher):
    """The terminal's Ctrl-C goes to the station's whole process group. A flasher whose
    phone is updated and whose log write hangs (program.log a FIFO not yet read) must hear
    it once, from the station: a second signal would end it without its log line."""
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")
    directory = session.work_directory("station ending")
    log_path = os.path.join(directory, "program.log")
    os.mkfifo(log_path)
    phone = session.start_emulator(directory, ["--reply-value", "4242"], port="COM4")
    popen = subprocess.Popen(die_with_parent([station, "--json", "--dir", directory, "COM4"]),
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True,
                             env={**session.env, **ENGLISH, "Q7N4_FLASH_PROGRAM": flasher})
    try:
        held = sleep_until(lambda: popen.poll() is not None or
                           any(awaits_a_fifo_reader(child) for child in children_of(popen.pid)),
                           60)
        expect(held and popen.poll() is None, "the flasher never came to write program.log")
        os.killpg(popen.pid, signal.SIGINT)  # as the terminal's Ctrl-C
        lines = []
        while not any("Press Ctrl-C again" in line for line in lines):
            line = popen.stdout.readline().decode()
            expect(line, f"the flasher never answered the signal: {lines[-3:]}")
            lines.append(line)
        time.sleep(0.5)  # time for any other signal to arrive and end the flasher
        expect(any(awaits_a_fifo_reader(child) for child in children_of(popen.pid)),
               f"the flasher did not wait on for its log line: {lines[-2:]}")
        with open(log_path, "rb") as log_file:
            logged = log_file.read()
        out, err = popen.communicate(timeout=30)
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    phone_status, _ = phone_verdict(phone)
    outcome = json.loads(out.decode().splitlines()[-1])
    expect(popen.returncode == 0 and outcome["outcome"] == "success",
           f"exit {popen.returncode}, the flasher's outcome {outcome}")
    expect(re.fullmatch(rb"4242  \(\d+/\d+/\d+ \d+\.\d+\.\d+ DL_DOWNLOAD_CODE\)\n", logged),
           f"the log line whole: {logged!r}")
    expect(phone_status == 0, f"the phone's verdict: exit {phone_status}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 180, [station_with_a_failing_phone, ports_option,
                                                 ctrl_c_at_the_terminal_in_a_phones_ending]))
