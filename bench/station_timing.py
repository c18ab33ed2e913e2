#!/usr/bin/env python3
"""Many phones at once: q7n4-station updating 8 emulated phones, each behind a cable (the
line paced at 921600 baud, replies 4 ms late, the probe answered after 8 ms), beside one
phone alone through the same station. Prints each run's per-phone times and the CPU of
the update processes, then the medians.

    bench/station_timing.py BUILD_DIR [ROUNDS]     (default 3 rounds of each)
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))

from cli_harness import Session, run_program  # noqa: E402

CABLE = ["--pace-baud", "line", "--reply-latency", "4", "--probe-latency", "8"]
MANY = 8


def station_run(session, station, ports, label):
    """(wall seconds, per-phone seconds, per-phone CPU seconds) of one station run."""
    directory = session.work_directory(label)
    phones = [session.start_emulator(directory, CABLE, port=port) for port in ports]
    started = time.monotonic()
    run = run_program(session, [station, "--dir", directory, *ports], directory, timeout=600)
    wall = time.monotonic() - started
    for phone in phones:
        phone.finish()
    if run.status != 0:
        raise SystemExit(f"{label}: the station failed\n{run.describe()}")
    rows = run.stdout[run.stdout.index("PORT "):].splitlines()[1:]
    seconds = [float(row.split()[4].rstrip("s")) for row in rows]
    cpu = [float(row.split()[5].rstrip("s")) for row in rows]
    return wall, seconds, cpu


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    flasher = os.path.join(build, "src/cli/q7n4-flash")
    station = os.path.join(build, "src/cli/q7n4-station")
    with Session(flasher, os.path.join(build, "tools/phone_emulator/phone_emulator"),
                 os.path.join(build, "tools/sample_files/sample_files"), display=False) as session:
        alone, together, cpu_share = [], [], []
        for round_number in range(1, rounds + 1):
            _, seconds, cpu = station_run(session, station, ["COM2"], f"alone {round_number}")
            alone += seconds
            print(f"round {round_number}: one phone {seconds[0]:.2f} s, CPU {cpu[0]:.3f} s", flush=True)
            wall, seconds, cpu = station_run(session, station, [f"COM{n}" for n in range(2, 2 + MANY)],
                                             f"many {round_number}")
            together += seconds
            cpu_share.append(sum(cpu) / wall)
            print(f"round {round_number}: {MANY} phones {min(seconds):.2f}-{max(seconds):.2f} s "
                  f"(wall {wall:.2f} s), CPU of the {MANY} update processes {sum(cpu):.3f} s "
                  f"= {100 * sum(cpu) / wall:.2f}% of one core", flush=True)
        single = statistics.median(alone)
        print(f"median one phone alone: {single:.2f} s ({len(alone)} runs)")
        print(f"median phone of {MANY}: {statistics.median(together):.2f} s, slowest "
              f"{max(together):.2f} s = {100 * (max(together) / single - 1):+.2f}% "
              f"(median {100 * (statistics.median(together) / single - 1):+.2f}%)")
        print(f"CPU of all {MANY} update processes: median {100 * statistics.median(cpu_share):.2f}% "
              f"of one core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
