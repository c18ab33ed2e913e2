#!/usr/bin/env python3
"""The command line at a service bench: the record of every attempt (CSV and JSON lines,
read back), --wait for a cable that appears late and a phone switched on after the
window's 1500 probes, q7n4-station --continuous phone after phone until Ctrl-C, the wire
trace read back, JSON lines that stay JSON for a path that is no UTF-8, and the bar and
the station's table on terminals of 80 and 45 columns."""

import csv
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time

from cli_harness import (ENGLISH, FIRMWARE_FILE, Failure, compare_with_image, die_with_parent,
                         expect, log, phone_verdict, run_checks, run_program, run_script)

ESCAPE = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")
RECORD_FIELDS = ["time", "port", "device", "outcome", "exit_status", "seconds", "wait_seconds",
                 "bytes_sent", "final_reply", "identity", "label", "location", "firmware",
                 "firmware_sha256"]
WRONG_REGION = "Q7N4-KRV-HK-Z105-0-V4_10_0"


def station_program(flasher):
    return os.path.join(os.path.dirname(flasher), "q7n4-station")


def read_csv_record(path):
    with open(path, newline="", encoding="utf-8") as record:
        rows = list(csv.reader(record))
    expect(rows and rows[0] == RECORD_FIELDS, f"the CSV header: {rows[:1]}")
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def read_json_record(path):
    with open(path, encoding="utf-8") as record:
        return [json.loads(line) for line in record]


def record_of_each_attempt(session, flasher):
    """Two attempts into each form, one updated and one of the wrong region; the CSV
    header is written once, and every field holds what the attempt did."""
    for name in ("phones.csv", "phones.jsonl"):
        directory = session.work_directory(f"record {name}")
        path = os.path.join(directory, name)
        for identity in (None, WRONG_REGION):
            extra = ["--identity", identity] if identity else []
            phone = session.start_emulator(directory, extra)
            run = run_program(session, [flasher, "--port", "COM4", "--record", path], directory)
            phone.finish()
            expect(run.status == (6 if identity else 0), "the attempt's status: " + run.describe())
        rows = read_json_record(path) if name.endswith(".jsonl") else read_csv_record(path)
        expect(len(rows) == 2, f"two lines in {name}: {rows}")
        updated, refused = rows
        for row, outcome, status in ((updated, "success", 0), (refused, "wrong-region", 6)):
            expect(row["port"] == "COM4" and row["device"] == os.path.join(directory, "COM4"),
                   f"port and device: {row}")
            expect(row["outcome"] == outcome and int(row["exit_status"]) == status,
                   f"the outcome {outcome}: {row}")
            expect(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}$", row["time"]),
                   f"the local time: {row['time']}")
            expect(0 < float(row["wait_seconds"]) <= float(row["seconds"]) < 60, f"times: {row}")
        expect(updated["identity"] == "Q7N4-KRV-TW-Z105-0-V4_10_0"
               and refused["identity"] == WRONG_REGION, f"the identities: {rows}")
        expect(int(updated["bytes_sent"]) > 0 and int(refused["bytes_sent"]) == 0,
               f"bytes sent: {rows}")
        expect(str(updated["final_reply"]) == "4660" and refused.get("final_reply") in ("", None),
               f"final replies: {rows}")


def identity_that_is_a_formula(session, flasher):
    """A phone whose identity is a spreadsheet formula with control bytes in it: the CSV
    cell is text (a leading apostrophe), each control byte a '.' as on the terminal."""
    directory = session.work_directory("formula identity")
    path = os.path.join(directory, "phones.csv")
    identity = '=HYPERLINK("http://phone.example/x","Q7N4")\x07\x1b[2J'
    phone = session.start_emulator(directory, ["--identity", identity])
    run = run_program(session, [flasher, "--port", "COM4", "--record", path], directory)
    phone.finish()
    expect(run.status == 6, "refused as the wrong region: " + run.describe())
    shown = '=HYPERLINK("http://phone.example/x","Q7N4")..[2J'
    expect(f"Phone identity: {shown}" in run.stdout.splitlines(), "the terminal's identity: "
           + run.describe())
    rows = read_csv_record(path)
    expect([row["identity"] for row in rows] == ["'" + shown], f"the identity cell: {rows}")


def wait_for_cable_then_phone(session, flasher):
    """--wait: the device appears 1.5 s after the start, and the phone answers only after
    more probes than the window makes (the test build's 1500 take 3 s)."""
    directory = session.work_directory("wait")
    late = os.path.join(directory, "late")
    os.mkdir(late)
    device = os.path.join(late, "COM4")
    popen = subprocess.Popen(die_with_parent([flasher, "--wait", "--json", "--port", device]),
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH})
    try:
        time.sleep(1.5)
        expect(popen.poll() is None, "still waiting for the device")
        phone = session.start_emulator(late, [*compare_with_image(directory),
                                              "--silent-probes", "2500"])
        out, err = popen.communicate(timeout=120)
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    events = [json.loads(line) for line in out.decode().splitlines()]
    status, equal = phone_verdict(phone)
    expect(popen.returncode == 0 and status == 0 and equal,
           f"updated after the wait: exit {popen.returncode}, phone {status}, equal {equal}\n"
           f"{out.decode()}{err.decode()}")
    texts = [event.get("text", "") for event in events]
    expect(f"Waiting for {device} to appear" in texts, f"the wait is said: {texts}")
    outcome = events[-1]
    expect(outcome["wait_seconds"] > 4.5, f"it waited past 1500 probes: {outcome}")


def continuous_station(session, flasher):
    """Two ports, each phone after phone (the emulator takes one update after another),
    until Ctrl-C: every attempt recorded, the counts summed up, the exit status agreeing."""
    directory = session.work_directory("continuous")
    record = os.path.join(directory, "bench.jsonl")
    ports = ["COM4", "COM5"]
    phones = [session.start_emulator(directory, ["--loop"], port=port) for port in ports]
    popen = subprocess.Popen(
        die_with_parent([station_program(flasher), "--continuous", "--record", record,
                         "--dir", directory, *ports]),
        cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        env={**session.env, **ENGLISH, "Q7N4_FLASH_PROGRAM": flasher})
    try:
        deadline = time.monotonic() + 90
        rows = []
        while time.monotonic() < deadline and popen.poll() is None:
            rows = read_json_record(record) if os.path.exists(record) else []
            if all(sum(row["port"] == port for row in rows) >= 2 for port in ports):
                break
            time.sleep(0.2)
        expect(popen.poll() is None, "the station is still running")
        popen.send_signal(signal.SIGINT)
        out, err = popen.communicate(timeout=30)
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    for phone in phones:
        phone.finish()
    out = out.decode()
    rows = read_json_record(record)
    counts = continuous_counts(out, popen.returncode)
    for port in ports:
        mine = [row for row in rows if row["port"] == port]
        # Ctrl-C may come while a phone is being updated: it is cancelled, recorded and
        # counted as failed; every phone before it was updated.
        expect(all(row["outcome"] == "success" and row["final_reply"] == 4660
                   for row in mine[:-1]) and mine[-1]["outcome"] in ("success", "cancelled"),
               f"the phones of {port}: {mine}")
        updated = sum(row["outcome"] == "success" for row in mine)
        expect(counts[port] == (updated, len(mine) - updated) and updated >= 2,
               f"{port}: counted {counts[port]}, recorded {mine}\n{out}")


def continuous_counts(output, status):
    """{port: (updated, failed)} from the station's closing table, which the exit status
    must agree with (0 only when no phone failed)."""
    expect("PORT " in output, f"the closing table (exit {status}):\n{output[-3000:]}")
    table = ESCAPE.sub("", output[output.rindex("PORT "):]).splitlines()[1:]
    try:
        counts = {line.split()[0]: (int(line.split()[1]), int(line.split()[2]))
                  for line in table if line.strip()}
    except (IndexError, ValueError):
        raise Failure(f"the closing table (exit {status}): {table}\n{output[-3000:]}")
    failed = sum(failures for _, failures in counts.values())
    expect(status == (1 if failed else 0), f"exit {status} with {failed} failed: {counts}")
    return counts


def trace_of_the_wire(session, flasher):
    """The trace holds the probe and its answer, the stages, each data piece by length and
    sum (the first one's sum is that of the image's first 1024 bytes), the final reply and
    the outcome."""
    directory = session.work_directory("trace")
    trace = os.path.join(directory, "wire.txt")
    phone = session.start_emulator(directory)
    run = run_program(session, [flasher, "--port", "COM4", "--trace", trace], directory)
    phone.finish()
    expect(run.status == 0, "updated: " + run.describe())
    with open(trace, encoding="utf-8") as file:
        lines = file.read().splitlines()
    with open(os.path.join(directory, FIRMWARE_FILE), "rb") as image:
        first_piece = image.read(1024)
    wire = [line.split(None, 3) for line in lines[1:]]
    times = [float(fields[0]) for fields in wire]
    expect(times == sorted(times), "time-stamped in order")

    def find(pattern):
        return any(re.search(pattern, line) for line in lines)

    for pattern in (r"open\s+115200 baud", r"send\s+connecting\s+2 bytes: 41 54$",
                    r"recv\s+connecting\s+1 byte: b0$", r"open\s+921600 baud",
                    r"note\s+stage downloading",
                    rf"send\s+downloading\s+1024 bytes, sum 0x{sum(first_piece):08x}$",
                    r"recv\s+downloading\s+3 bytes: 55 34 12$", r"note\s+outcome success"):
        expect(find(pattern), f"{pattern!r} in the trace:\n" + "\n".join(lines[:40]))
    expect(os.path.getsize(trace) < 4 * 1024 * 1024, "bounded")


def json_for_a_path_that_is_no_utf8(session, flasher):
    """A device path with the byte 0xff: every line is JSON, the byte shown as U+FFFD;
    and a device that is not there names the system's error."""
    directory = session.work_directory("path bytes")
    phone = session.start_emulator(directory)
    link = os.path.join(directory.encode(), b"ph\xffone")
    os.symlink(b"COM4", link)
    run = run_program(session, [flasher, "--json", "--port", link.decode("utf-8", "surrogateescape")],
                      directory)
    phone.finish()
    expect(run.status == 0, "updated: " + run.describe())
    events = run.json_events()
    devices = [event["device"] for event in events if "device" in event]
    expect(devices and all(device.endswith("ph\ufffdone") for device in devices),
           f"the device with U+FFFD: {devices}")

    missing = os.path.join(directory, "no-such-port")
    run = run_program(session, [flasher, "--json", "--port", missing], directory)
    outcome = run.json_events()[-1]
    expect(run.status == 5 and outcome.get("error_name") == "ENOENT"
           and outcome.get("device") == missing, f"the reason: {outcome}")

    # The station's stream too: a port named with the byte, and one whose flasher only
    # complains on standard error, in lines of its own that are no JSON.
    unnamed = os.path.join(directory.encode(), b"gone\xff").decode("utf-8", "surrogateescape")
    run = run_program(session, [station_program(flasher), "--json", "--dir", directory, unnamed,
                                "nonsense"], directory, environment={"Q7N4_FLASH_PROGRAM": flasher})
    events = run.json_events()
    ports = {event["port"] for event in events}
    expect(run.status == 1 and ports == {unnamed.encode("utf-8", "surrogateescape")
                                         .decode("utf-8", "replace"), "nonsense"},
           f"every station line JSON with its port: {ports}\n" + run.describe())
    complaints = [event["text"] for event in events if event["port"] == "nonsense"]
    expect(any("PORT must be" in text for text in complaints), f"the complaint: {complaints}")


def run_on_sized_terminal(session, command, directory, columns, environment=None, timeout=120,
                          stop_when=None, errors=None):
    """Runs with a pseudo-terminal of `columns` as its standard output; stop_when(output)
    true sends SIGINT. The output, and the exit status; its standard error appended to the
    list `errors` when one is given."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    popen = subprocess.Popen(die_with_parent(command), cwd=directory, stdin=subprocess.DEVNULL,
                             stdout=terminal, stderr=subprocess.PIPE,
                             env={**session.env, **ENGLISH, **(environment or {})})
    os.close(terminal)
    output = b""
    deadline = time.monotonic() + timeout
    interrupted = False
    try:
        while time.monotonic() < deadline:
            ready, _, _ = select.select([controller], [], [], 0.2)
            try:
                chunk = os.read(controller, 65536) if ready else None
            except OSError:
                chunk = b""
            if chunk == b"":
                break
            if chunk:
                output += chunk
            if stop_when and not interrupted and stop_when(output.decode("utf-8", "replace")):
                popen.send_signal(signal.SIGINT)
                interrupted = True
        status = popen.wait(timeout=30)
        if errors is not None:
            errors.append(popen.stderr.read().decode("utf-8", "replace"))
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
        os.close(controller)
    return output.decode("utf-8", "replace"), status


def drawn_rows(output):
    """Every row as the terminal last drew it between line feeds and carriage returns."""
    return [ESCAPE.sub("", piece) for piece in re.split(r"[\r\n]", output)]


def bar_and_table_fit(session, flasher):
    for columns in (80, 45):
        directory = session.work_directory(f"terminal {columns}")
        phone = session.start_emulator(directory, ["--pace-baud", "line"])
        output, status = run_on_sized_terminal(session, [flasher, "--port", "COM4"], directory,
                                               columns)
        phone.finish()
        expect(status == 0, f"updated on {columns} columns:\n{output}")
        bars = [row for row in drawn_rows(output) if row.startswith("[")]
        expect(bars, f"bars drawn on {columns} columns:\n{output}")
        checked = 0
        for row in bars:
            expect(len(row) < columns, f"the bar line fits {columns} columns: {row!r}")
            bar = row[1:row.index("]")]
            figures = re.search(r"([\d.]+)/([\d.]+) MiB", row)
            if figures:
                done, total = (float(x) for x in figures.groups())
                filled = bar.count("#") / len(bar)
                # The figures are rounded to 0.1 MiB: the fill follows the bytes, not blocks.
                expect(abs(filled - done / total) <= 1 / len(bar) + 0.1 / total,
                       f"the bar follows the bytes: {row!r}")
                checked += 1
        expect(checked > 0, f"bars with their figures on {columns} columns: {bars[:3]}")
        expect("." not in bars[-1][1:bars[-1].index("]")], f"a full bar at the end: {bars[-1]!r}")

        ports = ["COM4", "COM5"]
        phones = [session.start_emulator(directory, ["--loop"], port=port) for port in ports]
        output, status = run_on_sized_terminal(
            session, [station_program(flasher), "--continuous", "--dir", directory, *ports],
            directory, columns, environment={"Q7N4_FLASH_PROGRAM": flasher},
            stop_when=lambda text: len(set(re.findall(r"\b[1-9]\d* updated\s+\d+ failed\s+(COM\d)",
                                                      ESCAPE.sub("", text)))) == 2)
        for phone in phones:
            phone.finish()
        rows = drawn_rows(output)
        counts = continuous_counts(output, status)
        expect(sum(updated for updated, _ in counts.values()) >= 2,
               f"phones updated on {columns} columns: {counts}\n{output}")
        too_wide = [row for row in rows if len(row) >= columns]
        expect(not too_wide, f"the station's lines fit {columns} columns: {too_wide}")
        log(f"     {columns} columns: {len(bars)} bars, {len(rows)} station rows")


def kept_failure_and_held_record(session, flasher):
    """--continuous on an 80-column terminal: a wrong-region phone's failure stays on its
    port's row, cause first, while the port waits for the next phone, and goes once the
    next phone is updated; the record's folder appears only later, so its lines wait, are
    said once, and then go in whole and in order with the slot's and the firmware's
    fields; the end lists the failed phone."""
    directory = session.work_directory("kept failure")
    record = os.path.join(directory, "later", "bench.csv")
    session.start_emulator(directory, ["--identity", WRONG_REGION], port="COM4")
    rows_while_waiting = []

    def act(text):
        rows = [row for row in drawn_rows(text) if "COM4" in row]
        if not rows_while_waiting:
            if rows and "FAILED" in rows[-1] and "no-such-device" in rows[-1]:
                rows_while_waiting.append(rows[-1])
                os.mkdir(os.path.dirname(record))
                session.start_emulator(directory, compare_with_image(directory), port="COM4")
            return False
        return bool(rows) and re.search(r"\b1 updated\s+1 failed", rows[-1]) is not None

    errors = []
    output, status = run_on_sized_terminal(
        session, [station_program(flasher), "--continuous", "--record", record, "--dir",
                  directory, "COM4"], directory, 80,
        environment={"Q7N4_FLASH_PROGRAM": flasher}, stop_when=act, errors=errors)
    expect(rows_while_waiting, f"the failure kept beside the next wait:\n{output}")
    kept = rows_while_waiting[0]
    expect(re.search(r"FAILED \d\d:\d\d:\d\d wrong-region", kept) and len(kept) < 80,
           f"time and cause within 80 columns: {kept!r}")
    last = [row for row in drawn_rows(output[:output.rindex("FAILED PHONES")]) if "COM4" in row][-1]
    expect("FAILED" not in last and re.search(r"\b1 updated\s+1 failed", last),
           f"the failure gone once the next phone was updated: {last!r}")
    expect(status == 1, f"exit 1 after a failed phone: {status}")
    failed_list = output[output.rindex("FAILED PHONES"):output.rindex("PORT ")]
    expect(re.search(r"COM4\s+wrong-region\s+" + re.escape(WRONG_REGION), failed_list),
           f"the failed phone listed at the end: {failed_list!r}")
    said = errors[0].count("cannot open the record")
    expect(said == 1, f"the waiting record said once: {errors[0]!r}")
    rows = read_csv_record(record)
    expect([row["outcome"] for row in rows] == ["wrong-region", "success"], f"both lines: {rows}")
    for row in rows:
        expect(row["firmware"] == FIRMWARE_FILE and re.fullmatch(r"[0-9a-f]{64}", row["firmware_sha256"])
               and row["label"] == "", f"the slot's and the firmware's fields: {row}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 500, [
        record_of_each_attempt, identity_that_is_a_formula, wait_for_cable_then_phone,
        continuous_station, trace_of_the_wire, json_for_a_path_that_is_no_utf8,
        bar_and_table_fit, kept_failure_and_held_record]))
