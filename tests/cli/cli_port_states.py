#!/usr/bin/env python3
"""q7n4-station --continuous: a port problem is the port's state, not a failed phone. A
path that is no serial port, then a phone's port in its place; a port another program
holds, then lets go. The state is said once, nothing is counted or recorded while it
lasts, and the phone that comes after is counted once. The port's flasher waits as
q7n4-flash --wait does (the test build's short timings)."""

import json
import os
import re
import signal
import subprocess
import time

from cli_harness import (ENGLISH, LineLog, PortHolder, compare_with_image, die_with_parent,
                         expect, log, phone_verdict, run_checks, run_script, sleep_until)

# Long enough for several of the flasher's tries at a port it cannot use (one a second).
STATE_SECONDS = 4


def start_station(session, flasher, directory, record, *options):
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")
    popen = subprocess.Popen(
        die_with_parent([station, "--continuous", "--record", record, *options, "--dir",
                         directory, "COM4"]),
        cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, env={**session.env, **ENGLISH, "Q7N4_FLASH_PROGRAM": flasher})
    return popen, LineLog(popen.stdout, "the station")


def stop_station(popen, output):
    if popen.poll() is None:
        popen.send_signal(signal.SIGINT)
    try:
        popen.wait(timeout=30)
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    sleep_until(lambda: output.closed, 5)  # every line read


def record_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as record:
        return [json.loads(line) for line in record]


def not_a_serial_port_then_a_phone(session, flasher):
    """Plain lines: the state once, 0 failed and no record line while a regular file stands
    at the port's name; then a phone's port there, one phone updated and recorded."""
    directory = session.work_directory("no serial port")
    record = os.path.join(directory, "bench.jsonl")
    port = os.path.join(directory, "COM4")
    with open(port, "w") as file:
        file.write("not a port\n")
    popen, output = start_station(session, flasher, directory, record)
    try:
        output.wait_for(re.compile(r"COM4\s+not-a-serial-port\s+Not a serial port: "), 30)
        time.sleep(STATE_SECONDS)
        states = output.find_all(re.compile(r"not-a-serial-port"))
        expect(len(states) == 1, f"the state said once: {output.snapshot()}")
        expect(re.search(r"\b0 updated\s+0 failed", states[0][2]), f"no phone counted: {states}")
        expect(record_lines(record) == [], f"no record line: {record_lines(record)}")
        expect(popen.poll() is None, "the station waits on")

        os.remove(port)
        phone = session.start_emulator(directory, compare_with_image(directory))
        output.wait_for(re.compile(r"\b1 updated\s+0 failed"), 60)
        status, equal = phone_verdict(phone)  # the phone goes, and its port with it
        expect(status == 0 and equal, f"the phone updated (emulator {status}, equal {equal})")
        time.sleep(STATE_SECONDS)  # the port without its device: a state, no phone
    finally:
        stop_station(popen, output)
    lines = [text for _, text in output.snapshot()]
    table = lines[max(i for i, line in enumerate(lines) if line.startswith("PORT ")) + 1:]
    expect(popen.returncode == 0 and re.match(r"COM4\s+1\s+0\s+success", table[0]),
           f"exit {popen.returncode}, the counts: {lines}")
    rows = record_lines(record)
    expect([row["outcome"] for row in rows] == ["success"], f"one phone recorded: {rows}")
    log(f"     the station's lines: {len(lines)}; the port's last: {table[0]!r}")


def port_in_use_then_free(session, flasher):
    """JSON: a port another program holds is the port's state (one port_state event, the
    holder named); once it lets go, the phone is updated and counted once."""
    directory = session.work_directory("in use")
    record = os.path.join(directory, "bench.csv")
    phone = session.start_emulator(directory, [*compare_with_image(directory), "--loop"])
    holder = PortHolder(session, os.path.join(directory, "COM4"))
    released = False
    popen, output = start_station(session, flasher, directory, record, "--json")
    try:
        _, _, first = output.wait_for(lambda line: '"port_state"' in line, 30)
        time.sleep(STATE_SECONDS)
        events = [json.loads(text) for _, text in output.snapshot()]
        states = [event for event in events if event["event"] == "port_state"]
        expect(len(states) == 1 and states[0]["reason"] == "port-in-use"
               and f"held by process {holder.popen.pid}" in states[0]["text"],
               f"the state once, with its holder: {states}")
        expect(not any(event["event"] == "outcome" for event in events),
               f"no outcome while the port is held: {events}")
        expect(not os.path.exists(record) or os.path.getsize(record) == 0, "nothing recorded")
        holder.release()
        released = True
        output.wait_for(lambda line: '"outcome":"success"' in line, 60)
    finally:
        if not released:
            holder.release()
        stop_station(popen, output)
        phone.finish()
    events = [json.loads(text) for _, text in output.snapshot()]
    outcomes = [event["outcome"] for event in events if event["event"] == "outcome"]
    expect(outcomes[:1] == ["success"] and set(outcomes[1:]) <= {"cancelled"},
           f"one phone, then the stop: {outcomes}")
    with open(record, encoding="utf-8") as file:
        rows = file.read().splitlines()
    expect(len(rows) == 2 and ",success," in rows[1], f"the header and one phone: {rows}")
    expect(popen.returncode == 0, f"exit {popen.returncode}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 240, [not_a_serial_port_then_a_phone,
                                                 port_in_use_then_free]))
