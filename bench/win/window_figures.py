#!/usr/bin/env python3
"""Figures of the Windows window program under Wine (the real program, not the test
build), on a private display against the phone emulator on COM4:

  - update time: Enter to "更新完成" for the 4 MiB demo image, behind a cable (921600 baud
    on the wire, 4 ms replies) and with an instant phone;
  - CPU of the idle window over 10 s, and of the program during a paced download (from
    the first block to the end), each with the Wine server's CPU beside it;
  - memory (VmRSS, VmHWM) with a 64 MiB image: the window shown, then after an update.

    bench/win/window_figures.py --program build-win/src/win/q7n4-update.exe \\
        --probe build-win/tests/win/window_probe.exe --prefix build-win/wineprefix \\
        --emulator build/tools/phone_emulator/phone_emulator \\
        --sample-files build/tools/sample_files/sample_files [--runs 3]

Starts the prefix's persistent wineserver when none runs (wineserver -p; end it with
wineserver -k). The window probe polls the window
only every 250 ms here, so that its questions cost the program little.
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "win"))

from wine_session import WineSession, wine_command_line  # noqa: E402  (first: harness path)

from harness import FIRMWARE_FILE, log, run_script  # noqa: E402

CABLE = ["--pace-baud", "line", "--reply-latency", "4"]
PROBE_PERIOD_MS = 250
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def memory_kib(pid):
    with open(f"/proc/{pid}/status") as stream:
        text = stream.read()
    return {key: int(value) for key, value in re.findall(r"^(VmRSS|VmHWM):\s+(\d+) kB", text,
                                                         re.M)}


def firmware_directory(session, name, size_mib):
    directory = os.path.join(session.root, name)
    os.mkdir(directory)
    subprocess.run([session.sample_files_path, "--dir", directory, "--size-mib", str(size_mib)],
                   check=True, stdout=subprocess.DEVNULL, timeout=300)
    return directory


def update(session, name, size_mib, cable, measure_idle=False):
    """One update from Enter; its figures."""
    directory = firmware_directory(session, name, size_mib)
    figures = {}
    # The download covers the code area, the first 251 blocks (62.75 MiB): a larger image's
    # tail never reaches the phone, so only a smaller one can equal the flash.
    compare = ["--compare", os.path.join(directory, FIRMWARE_FILE)] if size_mib <= 62 else []
    emulator = session.start_emulator(directory, [*compare, *(CABLE if cable else [])])
    program = session.start_program(directory, probe_period_ms=PROBE_PERIOD_MS)
    program.await_window()
    server = session.wineserver_pid()
    figures["shown"] = memory_kib(program.pid)
    if measure_idle:
        time.sleep(2)  # past the first paint
        begin, server_begin, at = cpu_seconds(program.pid), cpu_seconds(server), time.monotonic()
        time.sleep(10)
        wall = time.monotonic() - at
        figures["idle"] = ((cpu_seconds(program.pid) - begin) / wall * 100,
                           (cpu_seconds(server) - server_begin) / wall * 100)
    start = program.trace.count()
    pressed_at = program.keys("Return")
    _, first_block_at, _ = program.trace.wait_for(re.compile(r"^bar [0-9]+$|^status 更新執行中"),
                                                  120, start, what="the download")
    begin, server_begin = cpu_seconds(program.pid), cpu_seconds(server)
    _, ended_at, _ = program.trace.wait_for("status 更新完成", 600, start, what="the end")
    figures["download cpu"] = ((cpu_seconds(program.pid) - begin) / (ended_at - first_block_at)
                               * 100, (cpu_seconds(server) - server_begin)
                               / (ended_at - first_block_at) * 100)
    figures["update s"] = ended_at - pressed_at
    figures["after"] = memory_kib(program.pid)
    status, summary, _ = emulator.finish()
    if status != 0:
        figures["verdict"] = f"failed: {summary}"
    elif compare:
        figures["verdict"] = "flash equals image"
    else:
        figures["verdict"] = "checksum ok, final reply sent (the code area)"
    program.keys("Escape")
    program.wait(10)
    program.probe.stop()
    shutil.rmtree(directory)
    return figures


def spread(values, unit, digits=1):
    return (f"median {statistics.median(values):.{digits}f} {unit} "
            f"(min {min(values):.{digits}f}, max {max(values):.{digits}f}, {len(values)} runs)")


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--runs", type=int, default=3)
    arguments = parser.parse_args()
    with WineSession.from_arguments(arguments) as session:
        # Exit status 2: a server runs already.
        subprocess.run(["wineserver", "-p"], env=session.env, check=False, timeout=60)
        paced = [update(session, f"paced{run}", 4, True, measure_idle=True)
                 for run in range(arguments.runs)]
        instant = [update(session, f"instant{run}", 4, False) for run in range(arguments.runs)]
        large = [update(session, f"large{run}", 64, False) for run in range(arguments.runs)]
    for name, runs in (("behind a cable", paced), ("instant phone", instant),
                       ("64 MiB, instant phone", large)):
        log(f"update, {name}: {spread([r['update s'] for r in runs], 's')}; "
            f"{', '.join(sorted(set(r['verdict'] for r in runs)))}")
    log("idle window CPU: program " + spread([r["idle"][0] for r in paced], "%", 2)
        + "; Wine server " + spread([r["idle"][1] for r in paced], "%", 2))
    log("paced download CPU: program " + spread([r["download cpu"][0] for r in paced], "%")
        + "; Wine server " + spread([r["download cpu"][1] for r in paced], "%"))
    for name, runs in (("4 MiB", paced), ("64 MiB", large)):
        log(f"memory, {name} image: window shown VmRSS "
            + spread([r["shown"]["VmRSS"] / 1024 for r in runs], "MiB")
            + "; after the update VmHWM "
            + spread([r["after"]["VmHWM"] / 1024 for r in runs], "MiB"))
    return 0


if __name__ == "__main__":
    run_script(main)
