#!/usr/bin/env python3
"""Many phones from the bench window: q7n4-bench (the real program, on a private Xvfb)
updating 8 emulated phones at once, each behind a cable (the line paced at 921600 baud,
replies 4 ms late, the probe answered after 8 ms), beside one phone alone through the
same window. Each phone's time is its record line's, from the phone's answer to its end
(seconds less wait_seconds); the window process's CPU is read from /proc from the moment
its window shows until the last phone's line is in the record, and given as a share of
one core over that time. Prints each run, then min/median/max, of the write (from the
phone's answer) and of the whole attempt (its wait for the phone included, as
bench/station_timing.py times the station's phones).

    bench/bench_window_timing.py BUILD_DIR [ROUNDS]   (default 3 rounds)
"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))

from harness import Session, die_with_parent, sleep_until  # noqa: E402

CABLE = ["--pace-baud", "line", "--reply-latency", "4", "--probe-latency", "8"]
MANY = 8
TICKS = os.sysconf("SC_CLK_TCK")


def process_cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def window_run(session, build, ports, label):
    """(per-phone seconds from the answer, per-phone seconds whole, window CPU share of one
    core, wall seconds) of one run."""
    directory = session.work_directory(label)
    record = os.path.join(directory, "bench.jsonl")
    phones = [session.start_emulator(directory, CABLE, port=port) for port in ports]
    environment = {**session.env, "LC_ALL": "C.UTF-8",
                   "Q7N4_FLASH_PROGRAM": os.path.join(build, "src/cli/q7n4-flash"),
                   "XDG_CONFIG_HOME": os.path.join(directory, "config")}
    popen = subprocess.Popen(
        die_with_parent([os.path.join(build, "src/benchqt/q7n4-bench"), "--start", "--dir",
                         directory, "--record", record, *ports]),
        cwd=directory, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(popen.pid), "--name", "Tolvek"], env=session.env,
                               capture_output=True, timeout=30)
        if not found.stdout.split():
            raise SystemExit(f"{label}: the window did not show")
        cpu_before, started = process_cpu_seconds(popen.pid), time.monotonic()

        def rows():
            if not os.path.exists(record):
                return []
            with open(record) as lines:
                return [json.loads(line) for line in lines if line.strip()]

        if not sleep_until(lambda: len(rows()) >= len(ports), 300, 0.2):
            raise SystemExit(f"{label}: {len(rows())} of {len(ports)} phones recorded")
        wall = time.monotonic() - started
        cpu = process_cpu_seconds(popen.pid) - cpu_before
    finally:
        popen.terminate()
        popen.wait(30)
    for phone in phones:
        phone.finish()
    done = rows()
    failed = [row for row in done if row["outcome"] != "success"]
    if failed:
        raise SystemExit(f"{label}: phones failed: {failed}")
    return ([row["seconds"] - row["wait_seconds"] for row in done], [row["seconds"] for row in done],
            cpu / wall, wall)


def spread(values, unit, scale=1.0):
    return (f"min {min(values) * scale:.2f}{unit} median {statistics.median(values) * scale:.2f}"
            f"{unit} max {max(values) * scale:.2f}{unit}")


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    with Session(os.path.join(build, "src/benchqt/q7n4-bench"),
                 os.path.join(build, "tools/phone_emulator/phone_emulator"),
                 os.path.join(build, "tools/sample_files/sample_files")) as session:
        alone, together, alone_whole, together_whole, shares, paired = [], [], [], [], [], []
        for number in range(1, rounds + 1):
            seconds, whole, share, wall = window_run(session, build, ["COM2"], f"alone {number}")
            alone += seconds
            alone_whole += whole
            print(f"round {number}: one phone {seconds[0]:.2f} s ({whole[0]:.2f} s whole), "
                  f"window CPU {100 * share:.2f}% of one core over {wall:.1f} s", flush=True)
            seconds, whole, share, wall = window_run(session, build,
                                                     [f"COM{n}" for n in range(2, 2 + MANY)],
                                                     f"many {number}")
            together += seconds
            together_whole += whole
            shares.append(share)
            # Beside the same round's phone alone: the machine's other load moves both.
            paired.append(max(seconds) / alone[-1] - 1)
            print(f"round {number}: {MANY} phones {min(seconds):.2f}-{max(seconds):.2f} s "
                  f"({min(whole):.2f}-{max(whole):.2f} s whole), slowest "
                  f"{100 * paired[-1]:+.2f}% of this round's phone alone, window CPU "
                  f"{100 * share:.2f}% of one core over {wall:.1f} s", flush=True)
        for name, one, many in (("from the answer", alone, together),
                                ("whole attempt", alone_whole, together_whole)):
            single = statistics.median(one)
            print(f"{name}: one phone alone ({len(one)} runs): {spread(one, ' s')}; phones of "
                  f"{MANY} at once ({len(many)}): {spread(many, ' s')}; slowest "
                  f"{100 * (max(many) / single - 1):+.2f}%, median "
                  f"{100 * (statistics.median(many) / single - 1):+.2f}% of the median alone")
        print(f"slowest of {MANY} beside its round's phone alone ({len(paired)} rounds): "
              f"{spread(paired, '%', 100)}")
        print(f"window process while {MANY} write ({len(shares)} runs): "
              f"{spread(shares, '%', 100)} of one core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
