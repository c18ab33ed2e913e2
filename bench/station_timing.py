#!/usr/bin/env python3
"""Many phones at once: q7n4-station updating 8 emulated phones, each behind a cable (the
line paced at 921600 baud, replies 4 ms late, the probe answered after 8 ms), beside one
phone alone through the same station. Prints each run's per-phone times and the CPU of
the station and its update processes, then the medians. Then the bench between phones:
q7n4-station --continuous on 8 ports whose phones are switched off (the CPU of waiting),
and on 8 ports whose phones take one update after another (each phone's time from the
record, and the CPU of all of it).

    bench/station_timing.py BUILD_DIR [ROUNDS] [IDLE_SECONDS]   (default 3 rounds, 20 s)
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))

from cli_harness import ENGLISH, Session, die_with_parent  # noqa: E402

CABLE = ["--pace-baud", "line", "--reply-latency", "4", "--probe-latency", "8"]
MANY = 8


def station_run(session, station, ports, label):
    """(wall seconds, per-phone seconds, per-phone CPU seconds, CPU seconds of the station
    and all its update processes) of one station run."""
    directory = session.work_directory(label)
    phones = [session.start_emulator(directory, CABLE, port=port) for port in ports]
    output_path = os.path.join(directory, "station.out")
    started = time.monotonic()
    with open(output_path, "wb") as output:
        popen = subprocess.Popen(die_with_parent([station, "--dir", directory, *ports]),
                                 cwd=directory, stdin=subprocess.DEVNULL, stdout=output,
                                 stderr=subprocess.STDOUT, env={**session.env, **ENGLISH})
        # wait4 gives the station's own CPU with that of every flasher it waited for.
        _, status, usage = os.wait4(popen.pid, 0)
    popen.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - started
    for phone in phones:
        phone.finish()
    with open(output_path, encoding="utf-8", errors="replace") as output:
        stdout = output.read()
    if popen.returncode != 0:
        raise SystemExit(f"{label}: the station failed (exit {popen.returncode})\n{stdout}")
    rows = stdout[stdout.index("PORT "):].splitlines()[1:]
    seconds = [float(row.split()[4].rstrip("s")) for row in rows]
    cpu = [float(row.split()[5].rstrip("s")) for row in rows]
    return wall, seconds, cpu, cpu_seconds(usage)


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def continuous_run(session, station, ports, label, emulator_arguments, until):
    """Starts the station with --continuous and a record, ends it with Ctrl-C once
    until(record rows) holds; (wall seconds, CPU seconds of the station and every update
    process it ran, the record's rows)."""
    directory = session.work_directory(label)
    record = os.path.join(directory, "bench.jsonl")
    phones = [session.start_emulator(directory, emulator_arguments, port=port) for port in ports]
    started = time.monotonic()
    popen = subprocess.Popen(die_with_parent([station, "--continuous", "--record", record, "--dir",
                                              directory, *ports]),
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, env={**session.env, **ENGLISH})
    rows = []
    while True:
        time.sleep(0.5)
        if os.path.exists(record):
            with open(record) as lines:
                rows = [json.loads(line) for line in lines]
        if until(rows, time.monotonic() - started) or popen.poll() is not None:
            break
    wall = time.monotonic() - started
    popen.send_signal(signal.SIGINT)
    # wait4 gives the station's own CPU with that of every flasher it waited for.
    _, status, usage = os.wait4(popen.pid, 0)
    popen.returncode = os.waitstatus_to_exitcode(status)
    for phone in phones:
        phone.finish()
    return wall, cpu_seconds(usage), rows


def main():
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    idle_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20
    flasher = os.path.join(build, "src/cli/q7n4-flash")
    station = os.path.join(build, "src/cli/q7n4-station")
    with Session(flasher, os.path.join(build, "tools/phone_emulator/phone_emulator"),
                 os.path.join(build, "tools/sample_files/sample_files"), display=False) as session:
        alone, together, cpu_share, all_share = [], [], [], []
        for round_number in range(1, rounds + 1):
            _, seconds, cpu, _ = station_run(session, station, ["COM2"], f"alone {round_number}")
            alone += seconds
            print(f"round {round_number}: one phone {seconds[0]:.2f} s, CPU {cpu[0]:.3f} s", flush=True)
            wall, seconds, cpu, everything = station_run(
                session, station, [f"COM{n}" for n in range(2, 2 + MANY)], f"many {round_number}")
            together += seconds
            cpu_share.append(sum(cpu) / wall)
            all_share.append(everything / wall)
            print(f"round {round_number}: {MANY} phones {min(seconds):.2f}-{max(seconds):.2f} s "
                  f"(wall {wall:.2f} s), CPU of the {MANY} update processes {sum(cpu):.3f} s "
                  f"= {100 * sum(cpu) / wall:.2f}% of one core, with the station {everything:.3f} s "
                  f"= {100 * everything / wall:.2f}%", flush=True)
        single = statistics.median(alone)
        print(f"median one phone alone: {single:.2f} s ({len(alone)} runs)")
        print(f"median phone of {MANY}: {statistics.median(together):.2f} s, slowest "
              f"{max(together):.2f} s = {100 * (max(together) / single - 1):+.2f}% "
              f"(median {100 * (statistics.median(together) / single - 1):+.2f}%)")
        print(f"CPU of all {MANY} update processes: median {100 * statistics.median(cpu_share):.2f}% "
              f"of one core; with the station {100 * statistics.median(all_share):.2f}%")

        ports = [f"COM{n}" for n in range(2, 2 + MANY)]
        wall, cpu, _ = continuous_run(session, station, ports, "waiting",
                                      [*CABLE, "--silent-probes", "1000000"],
                                      lambda rows, seconds: seconds >= idle_seconds)
        print(f"--continuous, {MANY} ports waiting for a phone for {wall:.1f} s: CPU of the "
              f"station and its {MANY} waiting processes {cpu:.3f} s = {100 * cpu / wall:.2f}% "
              f"of one core", flush=True)

        each = 2
        wall, cpu, rows = continuous_run(
            session, station, ports, "phone after phone", [*CABLE, "--loop"],
            lambda rows, seconds: all(sum(r["port"] == p for r in rows) >= each for p in ports))
        updated = [r for r in rows if r["outcome"] == "success"]
        times = [r["seconds"] for r in updated]
        print(f"--continuous, {MANY} ports, {len(rows)} phones one after another ({len(updated)} "
              f"updated) in {wall:.1f} s: each {min(times):.2f}-{max(times):.2f} s, slowest "
              f"{100 * (max(times) / single - 1):+.2f}% of one phone alone; CPU of the station and "
              f"every update process {cpu:.3f} s = {100 * cpu / wall:.2f}% of one core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
