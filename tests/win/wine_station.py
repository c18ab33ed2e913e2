#!/usr/bin/env python3
"""The Windows service bench under Wine: q7n4-station.exe with three phones on three COM
ports; Ctrl-C during the download (every phone cancelled, partly written, recorded, its
port released); the flashers ended with a station killed outright; --continuous with two phones one after the other on each port, then
Ctrl-C; a record held open with no sharing by another program; q7n4-flash.exe --wait for a port that appears 3 s after the start, and Ctrl-C
ending a wait at once. Each phone is the Linux phone emulator on a pseudo-terminal,
mapped into the prefix as a COM port.

Wine delivers no console event between processes and has no console for a program whose
output is a pipe: a Ctrl-C is SIGINT to the program's Wine process, which Wine turns into
CTRL_C_EVENT for its handler; the station passes it on to each flasher by the event it
made for it (GenerateConsoleCtrlEvent fails under Wine)."""

import json
import os
import re
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))

from cli_harness import (ENGLISH, FIRMWARE_FILE, Failure, Session, command_line,  # noqa: E402
                         compare_with_image, die_with_parent, expect, log, log_lines,
                         overall_time_limit, phone_verdict, run_script, sleep_until)
from wine_session import terminal_holders  # noqa: E402

# High numbers: Wine maps COM1, COM2, ... from the machine's own serial devices at each
# start of its server.
PORTS = ["COM14", "COM15", "COM16"]
LINE_RATE = ["--pace-baud", "line", "--reply-latency", "4"]


def windows_path(path):
    """Wine's drive Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineBench:
    def __init__(self, session, flasher, station, prefix):
        self.session = session
        self.flasher = flasher
        self.station = station
        self.prefix = os.path.abspath(prefix)
        self.env = {**session.env, **ENGLISH, "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=",
                    "Q7N4_FLASH_PROGRAM": windows_path(flasher)}
        self.mapped = []

    def link(self, port):
        return os.path.join(self.prefix, "dosdevices", port.lower())

    def map_port(self, directory, port):
        """The prefix's COMn leads to the emulator's link DIRECTORY/COMn."""
        if os.path.lexists(self.link(port)):
            os.remove(self.link(port))
        os.symlink(os.path.join(directory, port), self.link(port))
        self.mapped.append(port)

    def unmap_all(self):
        for port in self.mapped:
            if os.path.lexists(self.link(port)):
                os.remove(self.link(port))
        self.mapped.clear()

    def phones(self, directory, ports, arguments):
        phones = {port: self.session.start_emulator(directory, arguments, port=port)
                  for port in ports}
        for port in ports:
            self.map_port(directory, port)
        return phones

    def start(self, program, arguments, directory):
        return subprocess.Popen(die_with_parent(["wine", program, *arguments]), cwd=directory,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)

    def released(self, directory, ports):
        """Every port's terminal let go by Wine (its server holds what a program opened)."""
        devices = [os.path.realpath(os.path.join(directory, port)) for port in ports]
        return sleep_until(lambda: not any(terminal_holders(d) for d in devices), 5)


def finish(popen, timeout):
    try:
        out, err = popen.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        popen.kill()
        popen.communicate()
        raise Failure(f"{popen.args[2]} did not end within {timeout} s")
    return out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def summary_rows(output):
    rows = output[output.rindex("PORT "):].splitlines()[1:]
    return {row.split()[0]: row.split()[1:3] for row in rows if row.strip()}


def station_with_three_phones(bench):
    """One flasher per port, all three updated; the summary, the log lines and the
    phones' own verdicts agree."""
    directory = bench.session.work_directory("three phones")
    phones = bench.phones(directory, PORTS, compare_with_image(directory))
    started = time.monotonic()
    popen = bench.start(bench.station, ["--dir", windows_path(directory), *PORTS], directory)
    out, err = finish(popen, 90)
    seconds = time.monotonic() - started
    expect(popen.returncode == 0, f"exit 0, all updated: exit {popen.returncode}\n{out}{err}")
    for port, phone in phones.items():
        status, equal = phone_verdict(phone)
        expect(status == 0 and equal, f"{port} updated (emulator {status}, equal {equal})")
    rows = summary_rows(out)
    expect(rows == {port: ["success", "0"] for port in PORTS}, f"the summary: {rows}\n{out}")
    expect(len(log_lines(directory)) == 3, f"three log lines: {log_lines(directory)}")
    expect(bench.released(directory, PORTS), "every port released")
    log(f"     three phones in {seconds:.1f} s")


def ctrl_c_during_the_download(bench):
    """Ctrl-C once every phone is being written: each flasher ends its phone cancelled and
    partly written, the record has a line for each, every port is let go, status 1."""
    directory = bench.session.work_directory("cancel while writing")
    record = os.path.join(directory, "bench.csv")
    ports = PORTS[:2]
    phones = bench.phones(directory, ports, LINE_RATE)
    popen = bench.start(bench.station, ["--json", "--record", windows_path(record), "--dir",
                                        windows_path(directory), *ports], directory)
    downloading = set()
    lines = []
    deadline = time.monotonic() + 60
    while downloading != set(ports) and time.monotonic() < deadline:
        line = popen.stdout.readline().decode("utf-8", "replace")
        if not line:
            break
        lines.append(line)
        event = json.loads(line)
        if event.get("event") == "block":
            downloading.add(event["port"])
    expect(downloading == set(ports), "both phones are being written:\n" + "".join(lines))
    asked = time.monotonic()
    popen.send_signal(signal.SIGINT)
    out, err = finish(popen, 30)
    seconds = time.monotonic() - asked
    events = [json.loads(line) for line in lines + out.splitlines()]
    outcomes = {e["port"]: e for e in events if e.get("event") == "outcome"}
    expect(popen.returncode == 1, f"exit 1: {popen.returncode}\n{out}{err}")
    for port in ports:
        outcome = outcomes.get(port, {})
        expect(outcome.get("exit_status") == 9 and "partly written" in outcome.get("text", ""),
               f"{port} cancelled while writing: {outcome}")
        phones[port].finish()
    with open(record, encoding="utf-8") as rows:
        recorded = rows.read().splitlines()[1:]
    expect(sorted(row.split(",")[1] for row in recorded) == ports,
           f"a record line per phone: {recorded}")
    expect(all(",cancelled,9," in row for row in recorded), f"recorded as cancelled: {recorded}")
    expect(log_lines(directory) == [], f"no log line: {log_lines(directory)}")
    expect(bench.released(directory, ports), "every port released")
    log(f"     ended {seconds:.1f} s after Ctrl-C")


def flashers_end_with_a_killed_station(bench):
    """A station killed outright (its process gone, no handler run) takes its flashers
    with it: the job they are in ends them, and every port is let go."""
    directory = bench.session.work_directory("killed station")
    ports = PORTS[:2]
    phones = bench.phones(directory, ports, LINE_RATE)
    popen = bench.start(bench.station, ["--json", "--dir", windows_path(directory), *ports],
                        directory)
    writing = set()
    while writing != set(ports):
        line = popen.stdout.readline().decode("utf-8", "replace")
        expect(line, f"both phones written before the station ended: {writing}")
        event = json.loads(line)
        if event.get("event") == "block":
            writing.add(event["port"])
    flashers = lambda: flasher_processes(bench.prefix)  # noqa: E731
    expect(len(flashers()) == len(ports), f"a flasher per port: {flashers()}")
    popen.kill()
    popen.communicate()
    expect(sleep_until(lambda: not flashers(), 5), f"flashers left running: {flashers()}")
    for phone in phones.values():
        phone.finish()
    expect(bench.released(directory, ports), "every port released")


def flasher_processes(prefix):
    """The flashers running under Wine in PREFIX (its processes carry the program's name)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as stream:
                words = stream.read().split(b"\0")
            with open(f"/proc/{pid}/environ", "rb") as stream:
                environment = stream.read().split(b"\0")
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in environment and \
                any(word.lower().endswith(b"q7n4-flash-test.exe") for word in words[:2]):
            found.append(int(pid))
    return found


def continuous_then_ctrl_c(bench):
    """--continuous: each port takes two phones one after the other; Ctrl-C while the next
    is awaited ends the station at once with the counts, exit 0 (no phone failed)."""
    directory = bench.session.work_directory("continuous")
    record = os.path.join(directory, "bench.jsonl")
    ports = PORTS[:2]
    phones = bench.phones(directory, ports, ["--loop"])
    popen = bench.start(bench.station, ["--continuous", "--record", windows_path(record),
                                        "--dir", windows_path(directory), *ports], directory)

    def rows():
        if not os.path.exists(record):
            return []
        with open(record, encoding="utf-8") as lines:
            return [json.loads(line) for line in lines if line.endswith("\n")]

    two_each = sleep_until(
        lambda: all(sum(r["port"] == p for r in rows()) >= 2 for p in ports)
        or popen.poll() is not None, 60, 0.2)
    expect(two_each and popen.poll() is None, f"two phones on each port: {rows()}")
    asked = time.monotonic()
    popen.send_signal(signal.SIGINT)
    out, err = finish(popen, 20)
    seconds = time.monotonic() - asked
    for phone in phones.values():
        phone.finish()
    recorded = rows()
    table = out[out.rindex("PORT "):].splitlines()[1:]
    counts = {line.split()[0]: (int(line.split()[1]), int(line.split()[2]))
              for line in table if line.strip()}
    for port in ports:
        mine = [r for r in recorded if r["port"] == port]
        updated = sum(r["outcome"] == "success" for r in mine)
        expect(all(r["outcome"] == "success" for r in mine[:-1]) and updated >= 2,
               f"the phones of {port}: {mine}")
        expect(counts.get(port) == (updated, len(mine) - updated),
               f"{port} counted {counts.get(port)}, recorded {mine}\n{out}")
    failed = sum(f for _, f in counts.values())
    expect(popen.returncode == (1 if failed else 0), f"exit {popen.returncode}, {failed} failed")
    expect(seconds < 5, f"the station ended {seconds:.1f} s after Ctrl-C")
    expect(bench.released(directory, ports), "every port released")
    log(f"     {len(recorded)} phones, ended {seconds:.1f} s after Ctrl-C")


def record_held_by_another_program(bench):
    """The record held open with no sharing (as a spreadsheet holds it) while a phone is
    updated: the station keeps running, says so once, and writes the lines, each ending in
    CR LF, as soon as the file is let go."""
    directory = bench.session.work_directory("held record")
    record = os.path.join(directory, "bench.csv")
    port = PORTS[0]
    phone = bench.phones(directory, [port], ["--loop"])[port]
    holder = subprocess.Popen(die_with_parent(["wine", bench.hold_file, windows_path(record)]),
                              cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=bench.env)
    popen = None
    try:
        held = holder.stdout.readline()
        expect(held.strip() == b"held", f"the helper holds the record: {held!r}")
        popen = bench.start(bench.station, ["--continuous", "--record", windows_path(record),
                                            "--dir", windows_path(directory), port], directory)
        if not sleep_until(lambda: len(log_lines(directory)) == 1 or popen.poll() is not None, 30):
            popen.send_signal(signal.SIGINT)
            out, err = finish(popen, 20)
            raise Failure(f"no phone updated while the record is held:\n{out}{err}")
        time.sleep(1.5)  # a retry or so while it is still held
        expect(popen.poll() is None and os.path.getsize(record) == 0,
               "the station runs on, and nothing is written while the file is held")
        holder.communicate(b"\n", timeout=10)
        written = sleep_until(lambda: os.path.getsize(record) > 0, 5, 0.1)
        expect(written, "the line written once the file was let go")
        popen.send_signal(signal.SIGINT)
        out, err = finish(popen, 20)
        phone.finish()
    finally:
        for process in (holder, popen):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
    with open(record, "rb") as file:
        lines = file.read().split(b"\r\n")
    # The looped phone may have been taken again before Ctrl-C: that one is cancelled.
    expect(len(lines) >= 3 and lines[-1] == b"" and lines[0].startswith(b"time,port,")
           and b",success," in lines[1] and not any(b"\n" in line for line in lines),
           f"header and lines, each ending in CR LF: {lines}")
    expect(err.count("cannot open the record") == 1, f"said once: {err!r}")


def wait_for_a_port_that_appears(bench):
    """--wait: COM14 appears 3 s after the start (its link made then); the flasher sees it,
    waits for the phone, updates it. A wait for a port that never comes ends at once on
    Ctrl-C, cancelled."""
    directory = bench.session.work_directory("wait")
    port = PORTS[0]
    popen = bench.start(bench.flasher, ["--wait", "--json", "--port", port], directory)
    time.sleep(3)
    expect(popen.poll() is None, "still waiting for the port")
    phone = bench.phones(directory, [port], compare_with_image(directory))[port]
    appeared = time.monotonic()
    out, err = finish(popen, 60)
    events = [json.loads(line) for line in out.splitlines()]
    status, equal = phone_verdict(phone)
    expect(popen.returncode == 0 and status == 0 and equal,
           f"updated after the wait: exit {popen.returncode}, phone {status}, equal {equal}\n"
           f"{out}{err}")
    texts = [e.get("text", "") for e in events]
    expect(f"Waiting for \\\\.\\{port} to appear" in texts, f"the wait is said: {texts}")
    expect(events[-1]["wait_seconds"] > 3, f"it waited: {events[-1]}")
    log(f"     updated {time.monotonic() - appeared:.1f} s after the port appeared")

    never = "COM19"
    popen = bench.start(bench.flasher, ["--wait", "--json", "--port", never], directory)
    time.sleep(2)
    expect(popen.poll() is None, "waiting for a port that never comes")
    asked = time.monotonic()
    popen.send_signal(signal.SIGINT)
    out, err = finish(popen, 10)
    seconds = time.monotonic() - asked
    expect(popen.returncode == 9 and seconds < 1,
           f"Ctrl-C ends the wait at once: exit {popen.returncode} after {seconds:.2f} s\n{out}{err}")
    log(f"     Ctrl-C ended the wait in {seconds:.2f} s")


def main():
    parser = command_line(__doc__)
    parser.add_argument("--station", required=True, help="q7n4-station.exe")
    parser.add_argument("--prefix", required=True, help="the Wine prefix (its server running)")
    parser.add_argument("--hold-file", required=True, help="hold_file.exe")
    arguments = parser.parse_args()
    overall_time_limit(300)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 keep=arguments.keep, display=False) as session:
        bench = WineBench(session, os.path.abspath(arguments.program),
                          os.path.abspath(arguments.station), arguments.prefix)
        bench.hold_file = os.path.abspath(arguments.hold_file)
        try:
            for check in (station_with_three_phones, ctrl_c_during_the_download,
                          flashers_end_with_a_killed_station, continuous_then_ctrl_c,
                          record_held_by_another_program, wait_for_a_port_that_appears):
                started = time.monotonic()
                check(bench)
                log(f"ok   {check.__name__.replace('_', ' ')} ({time.monotonic() - started:.1f} s)")
                bench.unmap_all()
        finally:
            bench.unmap_all()
    return 0


if __name__ == "__main__":
    run_script(main)
