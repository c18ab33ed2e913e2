#!/usr/bin/env python3
"""q7n4-station with four emulated phones, one of them of the wrong region: the others are
updated, the summary says which failed, and the exit status is 1."""

import os
import re

from cli_harness import (compare_with_image, expect, log_lines, phone_verdict, run_checks,
                         run_program, run_script)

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


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 120, [station_with_a_failing_phone, ports_option]))
