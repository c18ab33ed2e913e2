#!/usr/bin/env python3
"""Many phones from the Windows bench window, under Wine: q7n4-bench.exe --start (with the
real q7n4-flash.exe beside it) updating 3 emulated phones on COM31-COM33, each behind a
cable (the line paced at 921600 baud, replies 4 ms late),
beside one phone alone through the same window. Each phone's time is its record line's
(from the boot ROM's answer to the phone's final reply: seconds - wait_seconds); the
window process's CPU is sampled from /proc while the phones are written. Prints each
round, then the medians.

    bench/win/bench_window_figures.py --program build-win/src/win/bench/q7n4-bench.exe \\
        --flasher build-win/src/cli/q7n4-flash.exe --prefix build-win/wineprefix \\
        --fake-device build-win/tests/win/fake_port_device.exe \\
        --emulator build/tools/phone_emulator/phone_emulator \\
        --sample-files build/tools/sample_files/sample_files [--rounds 3]

Needs the prefix's wineserver running (wineserver -p; end it with wineserver -k). A
benchmark, not a test: it prints figures and judges nothing.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "system"))

from harness import Child, Session, command_line, die_with_parent, sleep_until  # noqa: E402

# --loop: the flasher waiting for its port opens it to look, which a phone that ends after
# one attempt would take for its attempt. Only each port's first phone is timed.
CABLE = ["--loop", "--pace-baud", "line", "--reply-latency", "4"]
PORTS = ["COM31", "COM32", "COM33"]
TICKS = os.sysconf("SC_CLK_TCK")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def process_cpu(pid):
    try:
        with open(f"/proc/{pid}/stat") as stream:
            fields = stream.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except OSError:
        return None


def fake_device(arguments, session, *words):
    subprocess.run(["wine", arguments.fake_device, *words], env={
        **session.env, "WINEPREFIX": arguments.prefix, "WINEDEBUG": "-all"},
        capture_output=True, timeout=60, check=True)


def window_run(session, arguments, ports, label):
    """(per-phone seconds, the window process's share of one core while they ran)."""
    directory = session.work_directory(label)
    phones = [session.start_emulator(directory, CABLE, port=port) for port in ports]
    # Each port a phone cable in the device database, as on Windows (the window finds
    # them; a port the database lacks is opened by the listing each second under Wine).
    for number, port in enumerate(ports):
        fake_device(arguments, session, "add", f"USB\\VID_067B&PID_2303\\FIG{port}",
                    "USB\\VID_067B&PID_2303&REV_0300", port, f"Port_#000{number + 1}.Hub_#0009")
    for port in ports:
        link = os.path.join(arguments.prefix, "dosdevices", port.lower())
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(directory, port), link)
    # The real flasher beside the window, as installed.
    shutil.copy(arguments.flasher, os.path.join(directory, "q7n4-flash.exe"))
    shutil.copy(arguments.program, os.path.join(directory, "q7n4-bench.exe"))
    record = os.path.join(directory, "record.jsonl")
    environment = {**session.env, "LC_ALL": "C.UTF-8", "WINEPREFIX": arguments.prefix,
                   "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    environment.pop("Q7N4_FLASH_PROGRAM", None)
    popen = subprocess.Popen(
        die_with_parent(["wine", os.path.join(directory, "q7n4-bench.exe"), "--start",
                         "--record", windows_path(record), "--dir", windows_path(directory)]),
        cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, env=environment)
    bench = session.track(Child("bench", popen))

    def lines():
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8") as stream:
            return [json.loads(line) for line in stream if line.endswith("\n")]

    # The window's own process (Wine runs the .exe in a process of that name).
    sleep_until(lambda: find_window_pid(popen.pid) is not None, 30)
    window_pid = find_window_pid(popen.pid)
    cpu_before, started = process_cpu(window_pid), time.monotonic()
    def first_phones():
        first = {}
        for line in lines():
            first.setdefault(line["port"], line)
        return list(first.values())

    if not sleep_until(lambda: len(first_phones()) >= len(ports), 300, 0.2):
        raise SystemExit(f"{label}: the record holds {lines()}")
    cpu_after, wall = process_cpu(window_pid), time.monotonic() - started
    bench.stop()
    for phone in phones:
        phone.finish()
    recorded = first_phones()
    failed = [line for line in recorded if line.get("outcome") != "success"]
    if failed:
        raise SystemExit(f"{label}: phones failed: {failed}")
    seconds = [line["seconds"] - line["wait_seconds"] for line in recorded]
    share = (cpu_after - cpu_before) / wall if None not in (cpu_before, cpu_after) else float("nan")
    for port in ports:
        fake_device(arguments, session, "remove", f"USB\\VID_067B&PID_2303\\FIG{port}")
        link = os.path.join(arguments.prefix, "dosdevices", port.lower())
        if os.path.lexists(link):
            os.remove(link)
    return seconds, share


def find_window_pid(wine_pid):
    """The process that runs q7n4-bench.exe under Wine (the wine loader becomes it, or
    starts it)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as stream:
                words = stream.read().split(b"\0")
        except OSError:
            continue
        if any(word.lower().endswith(b"q7n4-bench.exe") for word in words[:2]):
            return int(pid)
    return None


def main():
    parser = command_line(__doc__)
    parser.add_argument("--flasher", required=True, help="q7n4-flash.exe (the real one)")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--fake-device", required=True, help="fake_port_device.exe")
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    arguments.flasher = os.path.abspath(arguments.flasher)
    arguments.prefix = os.path.abspath(arguments.prefix)
    with Session(arguments.program, arguments.emulator, arguments.sample_files) as session:
        alone, together, shares = [], [], []
        for number in range(1, arguments.rounds + 1):
            seconds, _ = window_run(session, arguments, PORTS[:1], f"alone {number}")
            alone += seconds
            print(f"round {number}: one phone {seconds[0]:.2f} s", flush=True)
            seconds, share = window_run(session, arguments, PORTS, f"three {number}")
            together += seconds
            shares.append(share)
            print(f"round {number}: {len(PORTS)} phones {min(seconds):.2f}-{max(seconds):.2f} s, "
                  f"the window process {100 * share:.2f}% of one core", flush=True)
        single = statistics.median(alone)
        print(f"median one phone alone: {single:.2f} s ({len(alone)} runs)")
        print(f"median phone of {len(PORTS)}: {statistics.median(together):.2f} s, slowest "
              f"{max(together):.2f} s = {100 * (max(together) / single - 1):+.2f}% "
              f"(median {100 * (statistics.median(together) / single - 1):+.2f}%)")
        print(f"the window process while {len(PORTS)} phones were written: median "
              f"{100 * statistics.median(shares):.2f}% of one core")
    return 0


if __name__ == "__main__":
    sys.exit(main())
