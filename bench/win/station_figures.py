#!/usr/bin/env python3
"""Many phones at once on Windows, under Wine: q7n4-station.exe (with the real
q7n4-flash.exe beside it) updating 3 emulated phones on COM14-COM16, each behind a cable
(the line paced at 921600 baud, replies 4 ms late, the probe answered after 8 ms), beside
one phone alone through the same station. Prints each run's per-phone times, the CPU of
the flashers (their own GetProcessTimes, from the station's table) and of every process
of the prefix (station, flashers and the Wine server, sampled from /proc), then the
medians.

    bench/win/station_figures.py --program build-win/src/cli/q7n4-flash.exe \\
        --station build-win/src/cli/q7n4-station.exe --prefix build-win/wineprefix \\
        --emulator build/tools/phone_emulator/phone_emulator \\
        --sample-files build/tools/sample_files/sample_files [--rounds 3]

Needs the prefix's wineserver running (wineserver -p; end it with wineserver -k).
"""

import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "win"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "cli"))

from cli_harness import ENGLISH, Session, command_line, die_with_parent  # noqa: E402

CABLE = ["--pace-baud", "line", "--reply-latency", "4", "--probe-latency", "8"]
PORTS = ["COM14", "COM15", "COM16"]
TICKS = os.sysconf("SC_CLK_TCK")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class PrefixCpu:
    """CPU seconds of every process of one Wine prefix, sampled from /proc every 0.1 s
    (a process's last tenth of a second after its last sample is not seen)."""

    def __init__(self, prefix):
        self.marker = b"WINEPREFIX=" + prefix.encode()
        self.first, self.last = {}, {}
        self.running = True
        self._look()
        self.before = set(self.last)  # the Wine server: counted from now on
        self.thread = threading.Thread(target=self._sample, daemon=True)
        self.thread.start()

    def _sample(self):
        while self.running:
            self._look()
            time.sleep(0.1)

    def _look(self):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as stream:
                    if self.marker not in stream.read().split(b"\0"):
                        continue
                with open(f"/proc/{pid}/stat") as stream:
                    fields = stream.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            cpu = (int(fields[11]) + int(fields[12])) / TICKS
            self.first.setdefault(pid, cpu)
            self.last[pid] = cpu

    def stop(self):
        """CPU seconds used while sampled (a process already running at the start, the
        Wine server, counts from then)."""
        self.running = False
        self.thread.join()
        return sum(self.last[pid] - (self.first[pid] if pid in self.before else 0)
                   for pid in self.last)


def station_run(session, arguments, ports, label):
    """(wall seconds, per-phone seconds, per-phone CPU seconds, CPU of the prefix)."""
    directory = session.work_directory(label)
    phones = [session.start_emulator(directory, CABLE, port=port) for port in ports]
    for port in ports:
        link = os.path.join(arguments.prefix, "dosdevices", port.lower())
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.join(directory, port), link)
    environment = {**session.env, **ENGLISH, "WINEPREFIX": arguments.prefix,
                   "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml="}
    environment.pop("Q7N4_FLASH_PROGRAM", None)
    cpu = PrefixCpu(arguments.prefix)
    started = time.monotonic()
    done = subprocess.run(die_with_parent(["wine", arguments.station, "--dir",
                                           windows_path(directory), *ports]),
                          cwd=directory, stdin=subprocess.DEVNULL, capture_output=True,
                          env=environment, timeout=300)
    wall = time.monotonic() - started
    everything = cpu.stop()
    for phone in phones:
        phone.finish()
    stdout = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise SystemExit(f"{label}: the station failed (exit {done.returncode})\n{stdout}")
    rows = stdout[stdout.index("PORT "):].splitlines()[1:]
    seconds = [float(row.split()[4].rstrip("s")) for row in rows if row.strip()]
    flashers = [float(row.split()[5].rstrip("s")) for row in rows if row.strip()]
    return wall, seconds, flashers, everything


def main():
    parser = command_line(__doc__)
    parser.add_argument("--station", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    arguments = parser.parse_args()
    arguments.station = os.path.abspath(arguments.station)
    arguments.prefix = os.path.abspath(arguments.prefix)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 display=False) as session:
        alone, together, flasher_share, all_share = [], [], [], []
        for number in range(1, arguments.rounds + 1):
            _, seconds, cpu, everything = station_run(session, arguments, PORTS[:1],
                                                      f"alone {number}")
            alone += seconds
            print(f"round {number}: one phone {seconds[0]:.2f} s, its flasher's CPU "
                  f"{cpu[0]:.3f} s, the prefix's {everything:.3f} s", flush=True)
            wall, seconds, cpu, everything = station_run(session, arguments, PORTS,
                                                         f"three {number}")
            together += seconds
            flasher_share.append(sum(cpu) / wall)
            all_share.append(everything / wall)
            print(f"round {number}: {len(PORTS)} phones {min(seconds):.2f}-{max(seconds):.2f} s "
                  f"(wall {wall:.2f} s), CPU of the flashers {sum(cpu):.3f} s = "
                  f"{100 * sum(cpu) / wall:.2f}% of one core; of every process of the prefix "
                  f"(station, flashers, Wine server) {everything:.3f} s = "
                  f"{100 * everything / wall:.2f}%", flush=True)
            for port in PORTS:
                link = os.path.join(arguments.prefix, "dosdevices", port.lower())
                if os.path.lexists(link):
                    os.remove(link)
        single = statistics.median(alone)
        print(f"median one phone alone: {single:.2f} s ({len(alone)} runs)")
        print(f"median phone of {len(PORTS)}: {statistics.median(together):.2f} s, slowest "
              f"{max(together):.2f} s = {100 * (max(together) / single - 1):+.2f}% "
              f"(median {100 * (statistics.median(together) / single - 1):+.2f}%)")
        print(f"CPU of the {len(PORTS)} flashers: median {100 * statistics.median(flasher_share):.2f}% "
              f"of one core; every process of the prefix {100 * statistics.median(all_share):.2f}%")
    return 0


if __name__ == "__main__":
    sys.exit(main())
