#!/usr/bin/env python3
"""q7n4-flash through a real kernel USB-serial driver: the program runs in a small QEMU
guest whose kernel drives an emulated FTDI adapter with usbserial and ftdi_sio; the phone
emulator sits on the adapter's far end, pacing the line itself. Each row below is one
check, judged from one scenario run (the update, or the adapter pulled at one stage);
every row says whether it held, and why not."""

import argparse
import json
import os
import re
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "system"))

import guest_image  # noqa: E402
from harness import (FIRMWARE_FILE, LOG_FILE, Abort, Failure, Session, log,  # noqa: E402
                     log_lines, overall_time_limit)
from qemu_guest import Guest  # noqa: E402

PORT = "ttyUSB0"
DEVICE = "/dev/" + PORT
# The phone behind a real cable: the line paced at the rate the host set, every reply 4 ms
# after its cause, the probe answer 8 ms.
PHONE_PROFILE = ["--adapter", "--loop", "--pace-baud", "line", "--reply-latency", "4",
                 "--probe-latency", "8"]
PORT_FAILURE = 5
DOWNLOAD_FAILED = 8
NOTICE_LIMIT = 1.0  # a pulled adapter ends the attempt within this many seconds
# How long a pull's outcome is waited for before the program is stopped (to report what it
# did, and to free the port for the next row).
PULL_PATIENCE = 5.0
FTDI_DEFAULT_LATENCY = "16"
LOW_LATENCY = "1"


class PullPlan:
    """Where the adapter is pulled: after the phone's event `trigger`, `delay` s later."""

    def __init__(self, stage, phone_arguments, trigger, delay):
        self.stage = stage
        self.phone_arguments = phone_arguments
        self.trigger = re.compile(trigger)
        self.delay = delay


PULLS = {
    # The phone never answers the probe: the program probes on when the adapter goes.
    "probing": PullPlan("while probing", ["--silent-probes", "1000000"],
                        r"^boot ROM line at ", 0.5),
    # The phone sends half the identity block and waits: the program is reading it.
    "identity": PullPlan("at the identity", ["--fault", "silence@identity,position=128"],
                         r"^fault: silence at the identity", 0.2),
    # Block 1 of 4 is on the wire (2.8 s at 921600 baud).
    "block": PullPlan("inside a block", [], r"^block 1: ", 0.5),
    # The program has closed the port and sleeps before its reopen at 921600 baud.
    "reopen": PullPlan("before the reopen at 921600 baud", [], r"^boot loader taken \(0xB1\)",
                       0.3),
}


# -- the scenarios ---------------------------------------------------------------------
class Rig:
    def __init__(self, session, guest):
        self.session = session
        self.guest = guest
        self.running = None  # the program's work folder name while it may run
        self.phone = None  # the phone behind the adapter now

    def plug_phone(self, name, phone_arguments):
        """A work folder for `name`, a phone emulator, the adapter plugged in on it."""
        directory = self.session.work_directory(name)
        phone = self.session.start_emulator(directory, [*PHONE_PROFILE, *phone_arguments])
        self.phone = phone
        self.guest.attach_far_end(os.path.realpath(os.path.join(directory, "COM4")))
        self.guest.plug()
        ports = self.guest.ports(f"wait-port {PORT}")
        if ports != [PORT]:
            raise Failure(f"the adapter came up as {ports or 'nothing'}, not {PORT}")
        return directory, phone

    def unplug_phone(self, phone):
        self.guest.detach_far_end()
        _, _, violations = phone.finish()
        self.session.forget(phone)
        self.phone = None
        with open(os.path.join(phone.directory, "phone.txt"), "w") as events:
            events.writelines(text + "\n" for _, text in phone.events.snapshot())
        return violations

    def start_program(self, name):
        start = self.guest.send(f"run {name} --json --port {DEVICE}")
        self.guest.await_line(rf"rig: started {name}\b", 10, start)
        self.running = name
        return start

    def clean_up(self):
        """After a scenario that failed: the program stopped, the adapter unplugged."""
        if self.running is not None:
            start = self.guest.send(f"stop {self.running}")
            self.await_exit(self.running, start, 15)
            self.running = None
        if self.phone is not None:
            self.unplug_phone(self.phone)

    def await_exit(self, name, start, timeout):
        """(status, arrival time) of the program's end, or None when it has not ended."""
        try:
            _, at, match = self.guest.await_line(rf"rig: exit {name} (\d+)", timeout, start)
        except Failure:
            return None
        return int(match.group(1)), at

    def update(self):
        name = "update"
        directory, phone = self.plug_phone(
            name, ["--compare", os.path.join(self.session.files, FIRMWARE_FILE)])
        # QEMU's adapter reports a latency timer of 0; a real FTDI chip starts at 16 ms.
        record = {"latency_before": self.latency(FTDI_DEFAULT_LATENCY)}
        started_at = time.monotonic()
        start = self.start_program(name)
        phone.events.wait_for(re.compile(r"^download started"), 60, what="the download's start")
        record["latency_during"] = self.latency()
        ended = self.await_exit(name, start, 180)
        if ended is None:
            raise Failure("the update did not end within 180 s")
        self.running = None
        record["status"], ended_at = ended
        record["seconds"] = ended_at - started_at
        phone.events.wait_for(re.compile(r"^attempt 1 ended: "), 10, what="the attempt's end")
        record["violations"] = self.unplug_phone(phone)
        record["phone_events"] = [text for _, text in phone.events.snapshot()]
        record["outcome"] = json_outcome(directory)
        record["log_lines"] = log_lines(directory)
        return record

    def pull(self, key):
        plan = PULLS[key]
        name = "pull-" + key
        directory, phone = self.plug_phone(name, plan.phone_arguments)
        record = {}
        start = self.start_program(name)
        phone.events.wait_for(plan.trigger, 60, what=f"the moment to pull ({plan.stage})")
        time.sleep(plan.delay)
        if self.await_exit(name, start, 0) is not None:
            raise Failure(f"the program ended before the pull {plan.stage}")
        pulled_at = self.guest.pull()
        ended = self.await_exit(name, start, PULL_PATIENCE)
        if ended is None:
            record["stopped"] = True
            self.guest.send(f"stop {name}")
            ended = self.await_exit(name, start, 15)
            if ended is None:
                raise Failure("the program ended neither after the pull nor on SIGTERM")
        self.running = None
        record["status"], ended_at = ended
        record["notice_seconds"] = ended_at - pulled_at
        record["locks"] = self.guest.ask("locks", r"rig: locks ?(.*?)\r?$").group(1).split()
        record["gone_ports"] = self.guest.ports(f"wait-gone {PORT}")
        self.guest.plug()
        record["replugged_ports"] = self.guest.ports(f"wait-port {PORT}")
        record["violations"] = self.unplug_phone(phone)
        record["outcome"] = json_outcome(directory)
        record["log_lines"] = log_lines(directory)
        return record

    def latency(self, set_to=""):
        """The port's latency timer (ms) as ftdi_sio shows it, after setting it to `set_to`."""
        return self.guest.ask(f"latency {PORT} {set_to}", r"rig: latency (\S+)").group(1)


def json_outcome(directory):
    """The program's JSON outcome event, or None."""
    path = os.path.join(directory, "output.txt")
    if not os.path.exists(path):
        return None
    for line in open(path, encoding="utf-8", errors="replace"):
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "outcome":
            return event
    return None


# -- the rows ----------------------------------------------------------------------------
def whole_update(record):
    problems = []
    if record["status"] != 0 or (record["outcome"] or {}).get("exit_status") != 0:
        problems.append(f"exit status {record['status']}, outcome {record['outcome']}")
    if not any(text.startswith("flash equals image") for text in record["phone_events"]):
        problems.append("the phone's flash does not equal the image: " +
                        "; ".join(t for t in record["phone_events"] if "flash" in t))
    if len(record["log_lines"]) != 1:
        problems.append(f"{LOG_FILE} holds {record['log_lines']}, not one line")
    if record["violations"]:
        problems.append(f"the phone saw violations: {record['violations']}")
    return problems


def line_speeds(record):
    seen = [text for text in record["phone_events"]
            if re.match(r"^(boot ROM line at|line switched to|boot loader line at)", text)]
    expected = [r"^boot ROM line at 115200 baud$", r"^line switched to 921600 baud \d+ ms",
                r"^boot loader line at 921600 baud$"]
    if len(seen) != len(expected) or not all(re.match(p, t) for p, t in zip(expected, seen)):
        return [f"the phone saw {seen}"]
    problems = [v for v in record["violations"] if " line: " in v or v.startswith("reopen")]
    return problems


def latency_timer(record):
    before, during = record["latency_before"], record["latency_during"]
    if during != LOW_LATENCY:
        return [f"the latency timer was {during} ms during the update (before it: {before} ms),"
                f" not {LOW_LATENCY} ms: the port was opened without ASYNC_LOW_LATENCY"]
    if before != FTDI_DEFAULT_LATENCY:
        return [f"the freshly plugged adapter's latency timer was {before} ms, not the"
                f" driver's {FTDI_DEFAULT_LATENCY} ms: the row proves nothing"]
    return []


def pulled(record, expected_status):
    problems = []
    if record.get("stopped"):
        problems.append(f"still running {PULL_PATIENCE:g} s after the pull (stopped then,"
                        f" status {record['status']})")
    else:
        if record["status"] != expected_status:
            problems.append(f"exit status {record['status']}, not {expected_status};"
                            f" outcome {record['outcome']}")
        if record["notice_seconds"] > NOTICE_LIMIT:
            problems.append(f"ended {record['notice_seconds']:.2f} s after the pull, more than"
                            f" {NOTICE_LIMIT:g} s")
        outcome = record["outcome"] or {}
        if outcome.get("exit_status") != record["status"]:
            problems.append(f"the JSON outcome {outcome} does not carry status {record['status']}")
    if record["log_lines"]:
        problems.append(f"a log line after a failed attempt: {record['log_lines']}")
    if any(PORT in lock for lock in record["locks"]):
        problems.append(f"a lock on {PORT} was left behind: {record['locks']}")
    if record["gone_ports"]:
        problems.append(f"ports left after the pull: {record['gone_ports']}")
    if record["replugged_ports"] != [PORT]:
        problems.append(f"replugged, the adapter came back as {record['replugged_ports']},"
                        f" not {PORT}")
    if record["violations"]:
        problems.append(f"the phone saw violations: {record['violations']}")
    return problems


class Row:
    def __init__(self, number, title, scenario, judge):
        self.number = number
        self.title = title
        self.scenario = scenario
        self.judge = judge


ROWS = [
    Row(1, f"a whole update by device path ({DEVICE}): flash equals image, log line written",
        "update", whole_update),
    Row(2, "adapter pulled while probing: status 5 within 1 s, port released, back as ttyUSB0",
        "pull:probing", lambda record: pulled(record, PORT_FAILURE)),
    Row(2, "adapter pulled at the identity: status 5 within 1 s, port released, back as ttyUSB0",
        "pull:identity", lambda record: pulled(record, PORT_FAILURE)),
    Row(2, "adapter pulled inside a block: status 8 (the phone partly written) within 1 s,"
        " port released, back as ttyUSB0", "pull:block",
        lambda record: pulled(record, DOWNLOAD_FAILED)),
    Row(2, "adapter pulled before the 921600 reopen: status 5 within 1 s, port released,"
        " back as ttyUSB0", "pull:reopen", lambda record: pulled(record, PORT_FAILURE)),
    Row(3, "the line speeds the phone saw: 115200, then 921600", "update", line_speeds),
    Row(4, "the FTDI latency timer at 1 ms during the update", "update", latency_timer),
]


def run_scenario(rig, scenario):
    if scenario == "update":
        return rig.update()
    return rig.pull(scenario.split(":", 1)[1])


def describe(scenario, record):
    if scenario == "update":
        return (f"update: status {record['status']} after {record['seconds']:.1f} s, latency"
                f" timer {record['latency_before']} ms before, {record['latency_during']} ms"
                f" during")
    notice = f"{record['notice_seconds']:.3f} s after the pull"
    return (f"{scenario}: status {record['status']} {notice}"
            + (" (stopped by the rig)" if record.get("stopped") else ""))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True, help="q7n4-flash (Linux build)")
    parser.add_argument("--emulator", required=True, help="the phone_emulator program")
    parser.add_argument("--sample-files", required=True, help="the sample_files program")
    parser.add_argument("--kernel-root", required=True, help="the extracted kernel package")
    parser.add_argument("--kernel-version", required=True)
    parser.add_argument("--initramfs", required=True, help="where to write the initramfs")
    parser.add_argument("--budget", type=int, default=220, help="seconds for the whole run")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    arguments = parser.parse_args()
    overall_time_limit(arguments.budget)

    began = time.monotonic()
    guest_image.build(arguments.kernel_root, arguments.kernel_version, arguments.initramfs)
    kernel = os.path.join(arguments.kernel_root, "boot", f"vmlinuz-{arguments.kernel_version}")
    results = {}  # scenario -> record, or the Failure that ended it
    failed_rows = []
    try:
        with Session(arguments.program, arguments.emulator, arguments.sample_files,
                     keep=arguments.keep, display=False) as session:
            shutil.copy(arguments.program, os.path.join(session.root, "q7n4-flash"))
            guest = session.track(Guest(kernel, arguments.initramfs, session.root,
                                        os.path.join(session.root, "qemu.log")))
            guest.await_ready(120)
            log(f"guest ready after {time.monotonic() - began:.1f} s")
            rig = Rig(session, guest)
            for row in ROWS:
                if row.scenario not in results:
                    try:
                        results[row.scenario] = run_scenario(rig, row.scenario)
                        log(f"     {describe(row.scenario, results[row.scenario])}")
                    except Failure as failure:
                        results[row.scenario] = failure
                        rig.clean_up()
                record = results[row.scenario]
                problems = ([f"the scenario failed: {record}"] if isinstance(record, Failure)
                            else row.judge(record))
                if problems:
                    failed_rows.append(row)
                    log(f"FAIL row {row.number}: {row.title}\n       " +
                        "\n       ".join(problems))
                else:
                    log(f"ok   row {row.number}: {row.title}")
            guest.power_off()
            session.forget(guest)
            with open(os.path.join(session.root, "console.txt"), "w") as console:
                console.writelines(text + "\n" for _, text in guest.console.snapshot())
            # What a failed row leaves (console, phone events, the program's output) stays.
            session.keep = session.keep or bool(failed_rows)
    except (Failure, Abort) as failure:
        log(f"FAIL the rig itself: {failure}")
        return 1
    log(f"rig: {len(ROWS) - len(failed_rows)} of {len(ROWS)} rows held in"
        f" {time.monotonic() - began:.1f} s")
    return 1 if failed_rows else 0


if __name__ == "__main__":
    sys.exit(main())
