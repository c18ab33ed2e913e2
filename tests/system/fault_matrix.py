#!/usr/bin/env python3
"""Fault matrix: the program (test build) against a phone that fails at every step.

One row per fault. For each row the window program starts in a fresh directory with
the sample files, Enter starts an update on COM4, and the row's fault strikes. The row
holds when:
  - the attempt ends within its limit with the row's status text, and not before the
    program has waited as long as it must (a silence lasts the reply limit);
  - the window is idle again ("start enabled"), the bar is 0 after a failure and 100
    after a success, "program.log" gained no line after a failure and one after a
    success, and the program holds no terminal any more (the port is free);
  - the phone saw the host let go of the port and no step out of order (no violation);
  - a second attempt, started from the keyboard in the same window (Shift+Tab back to
    Start, which keeps the focus on Exit during an attempt, then Enter), updates the
    phone completely;
  - Escape then ends the program with exit status 0.
The test build waits 3 s for a reply where the program waits 60 s, spreads its 1500
probe attempts over about 3 s instead of 30 s, and reads 100 times for the final reply
instead of 1000 (about 3.3 s instead of 33 s).
"""

import os
import re
import signal
import time

from harness import (FIRMWARE_FILE, Failure, PortHolder, Session, SilentPort, command_line,
                     log, overall_time_limit, add_part_argument, part_of, run_script,
                     sleep_until)

NO_ANSWER = "連線失敗,請重新執行"
CONNECT_FAILED = "連線失敗,請檢查com port重新執行"
WRONG_REGION = "手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行"
WRONG_VERSION = "手機版本錯誤,請檢查手機韌體版本並拔開手機電池重新執行"
UPDATE_FAILED = "更新失敗"
UPDATED = "更新完成"

# The test build's limits.
REPLY_LIMIT = 3.0  # every wait for a reply of the phone
PROBE_WINDOW = 3.0  # 1500 probe attempts, 2 ms apart
FINAL_REPLY_READS = 100 * (3 + 30) / 1000.0  # 100 reads of 3 bytes, each 3 ms + 30 ms
# What a loaded machine may add to a limit before the row counts as hung.
SLACK = 20.0
# An outcome that involves no wait comes well inside the reply limit.
PROMPT = 2.0

# The phone behind a USB-serial cable: 921600 baud on the wire, replies 4 ms late.
CABLE = ["--pace-baud", "line", "--reply-latency", "4"]
# The program's real probe pacing, for the rows whose phone answers.
REAL_PROBE_PACING = {"Q7N4_TEST_PROBE_PERIOD_US": "20000"}

# A fault repeated for as long as the host keeps asking.
ENDLESS = 1000000

# The phone's reply value 0x1234, then the local date and time.
LOG_LINE = re.compile(r"^4660  \(\d{4}/\d{1,2}/\d{1,2} \d{1,2}\.\d{1,2}\.\d{1,2} "
                      r"DL_DOWNLOAD_CODE\)$")


class Row:
    """One fault: where the phone fails, what the window must show, how long it may take.

    port: "emulator" (the phone emulator, serving attempt after attempt, with `fault`
    in the faulted attempt only), or a fixture in its place for the first attempt, which
    gives way to a clean emulator afterwards: "silent" (a pseudo-terminal nobody
    answers), "dangling" (COM4 links to nothing), "not_a_tty" (COM4 links to /dev/null),
    "held" (the emulator's port held by another program until the second attempt),
    "no_link" (no COM4 in the directory, so the name means /dev/ttyS3, which must not
    exist).
    wait: the limit the program must wait out before this outcome (0: none).
    extra: further emulator arguments, for every attempt.
    """

    def __init__(self, name, fault, expect, wait=0.0, port="emulator", extra=(),
                 after_success=False, boot_file=None, cable_probe_ms=None):
        self.name = name
        self.fault = fault
        self.expect = expect
        self.wait = wait
        self.port = port
        self.extra = list(extra)
        # The fault strikes in the first attempt, or in the second after a successful
        # one (the connect then reports its start and end to the window as well).
        self.fault_attempt = 1 if after_success else 0
        # In place of the sample boot921.hex: a boot loader that must never be uploaded.
        # It is read at start-up, so every attempt in that window fails alike.
        self.boot_file = boot_file
        # Behind a real cable: the line paced at its speed, every reply 4 ms late, the
        # probe answered this many ms after it, and the program probing at its real
        # pace of 20 ms per attempt unless the phone never answers. One attempt only:
        # the instant rows prove the recovery.
        self.cable_probe_ms = cable_probe_ms
        if cable_probe_ms is not None:
            self.extra += CABLE + ["--probe-latency", str(cable_probe_ms)]

    def timed(self):
        """Whether the row times the program to the millisecond or to "at once": the rows
        behind a real cable, and the failures that need no wait. These run with no other
        test beside them; the rest bound their times only loosely."""
        return self.cable_probe_ms is not None or (self.wait == 0 and self.expect != UPDATED)

    def unavailable(self):
        """Why the row cannot run on this machine, or None."""
        if self.port == "no_link" and os.path.exists("/dev/ttyS3"):
            return "/dev/ttyS3 exists on this machine"
        return None

    def plan(self):
        """The status each attempt in the window must end with."""
        if self.boot_file is not None:
            return [self.expect, self.expect]
        if self.cable_probe_ms is not None:
            return [self.expect]
        before = [UPDATED] * self.fault_attempt
        return before + [self.expect, UPDATED]

    def emulator_arguments(self, directory):
        arguments = ["--loop", "--compare", os.path.join(directory, FIRMWARE_FILE)]
        if self.fault:
            arguments += ["--fault", f"{self.fault},attempt={self.fault_attempt}"]
        return arguments + self.extra


ROWS = [
    # Nothing, or the wrong thing, behind the port name.
    Row("nothing answers the probe", None, NO_ANSWER, PROBE_WINDOW, port="silent"),
    Row("boot ROM stays silent", "silence@probe", NO_ANSWER, PROBE_WINDOW),
    Row("no device behind COM4", None, CONNECT_FAILED, port="dangling"),
    Row("no COM4 link, no /dev/ttyS3", None, CONNECT_FAILED, port="no_link"),
    Row("COM4 is not a serial line", None, CONNECT_FAILED, port="not_a_tty"),
    Row("port held by another program", None, CONNECT_FAILED, port="held"),
    # The connect: the boot ROM and the synchronisation with the boot loader.
    Row("phone switched on late", None, UPDATED, extra=["--silent-probes", "200"]),
    Row("probe answered with its echo", "wrong_byte@probe,value=0x41,count=20", UPDATED),
    Row("silence after the upload", "silence@upload_ack", CONNECT_FAILED, REPLY_LIMIT),
    Row("upload refused once", "wrong_byte@upload_ack,value=0x00", UPDATED),
    Row("upload refused without end", f"wrong_byte@upload_ack,value=0xE5,count={ENDLESS}",
        CONNECT_FAILED, REPLY_LIMIT),
    # A pulled cable is noticed at once: the port's failure before the download, the
    # download's failure (the phone partly written) from its start on.
    Row("cable pulled while probing", "hang_up@probe", CONNECT_FAILED),
    Row("cable pulled during the upload", "hang_up@upload,position=4096", CONNECT_FAILED),
    Row("silence at the synchronisation", "silence@sync", CONNECT_FAILED, REPLY_LIMIT),
    Row("synchronisation answered wrongly", "wrong_byte@sync,value=0x00,count=3", UPDATED),
    Row("synchronisation answered wrongly without end",
        f"wrong_byte@sync,value=0x66,count={ENDLESS}", CONNECT_FAILED, REPLY_LIMIT),
    # A boot921.hex that loads no whole boot loader: the phone is never even opened.
    Row("empty boot loader file", None, CONNECT_FAILED, boot_file=""),
    Row("boot loader file with only its end record", None, CONNECT_FAILED,
        boot_file=":00000001FF\n"),
    Row("boot loader file outside the 8 KiB", None, CONNECT_FAILED,
        boot_file=":10100000000102030405060708090A0B0C0D0E0F68\n:00000001FF\n"),
    Row("boot loader file cut short, no end record", None, CONNECT_FAILED,
        boot_file=":020000040000FA\n:10200000000102030405060708090A0B0C0D0E0F58\n"),
    Row("boot loader file with an undefined record type", None, CONNECT_FAILED,
        boot_file=":10200000000102030405060708090A0B0C0D0E0F58\n:00201006CA\n:00000001FF\n"),
    # The identity.
    Row("silence before the identity", "silence@identity_ready", CONNECT_FAILED, REPLY_LIMIT),
    Row("wrong ready byte before the identity", "wrong_byte@identity_ready,value=0x00", UPDATED),
    Row("silence at the identity's start", "silence@identity,position=0", CONNECT_FAILED,
        REPLY_LIMIT),
    Row("silence inside the identity", "silence@identity,position=128", CONNECT_FAILED,
        REPLY_LIMIT),
    Row("cable pulled inside the identity", "hang_up@identity,position=100", CONNECT_FAILED),
    Row("wrong region", "wrong_byte@identity,position=9,value=0x58", WRONG_REGION),
    Row("wrong version", "wrong_byte@identity,position=18,value=0x5F", WRONG_VERSION),
    Row("identity block starting with zero", "wrong_byte@identity,position=0,value=0x00",
        WRONG_REGION),
    Row("identity in many small pieces", None, UPDATED,
        extra=["--identity-pieces", ",".join(str(n) for n in range(1, 22))]),
    # The download.
    Row("silence before the download", "silence@download_ready", UPDATE_FAILED, REPLY_LIMIT),
    Row("wrong ready byte before the download", "wrong_byte@download_ready,value=0x00", UPDATED),
    Row("silence before the first block header", "silence@block_address,block=0", UPDATE_FAILED,
        REPLY_LIMIT),
    Row("silence before a block header", "silence@block_address,block=1", UPDATE_FAILED,
        REPLY_LIMIT),
    Row("silence before a block size", "silence@block_size,block=1", UPDATE_FAILED, REPLY_LIMIT),
    Row("silence before a fill status", "silence@block_status,block=1", UPDATE_FAILED,
        REPLY_LIMIT),
    Row("silence inside a block", "silence@block_piece,block=1,position=100", UPDATE_FAILED,
        REPLY_LIMIT),
    Row("wrong byte before a block header", "wrong_byte@block_address,block=1,value=0x55",
        UPDATE_FAILED),
    Row("wrong byte before a block size", "wrong_byte@block_size,block=1,value=0xAA",
        UPDATE_FAILED),
    Row("wrong byte before a fill status", "wrong_byte@block_status,block=1,value=0x55",
        UPDATE_FAILED),
    Row("wrong byte inside a block", "wrong_byte@block_piece,block=1,position=100,value=0xAA",
        UPDATE_FAILED),
    Row("cable pulled inside a block", "hang_up@block_piece,block=1,position=100",
        UPDATE_FAILED),
    Row("wrong byte before the end marker", "wrong_byte@block_address,block=251,value=0x00",
        UPDATED),
    Row("silence before the end marker", "silence@block_address,block=251", UPDATE_FAILED,
        REPLY_LIMIT),
    Row("wrong byte before the checksum", "wrong_byte@checksum,value=0x00", UPDATED),
    Row("silence before the checksum", "silence@checksum", UPDATE_FAILED, REPLY_LIMIT),
    Row("a wrong reply before the final reply", "wrong_byte@final_reply,value=0x00,count=3",
        UPDATED),
    Row("no final reply", "silence@final_reply", UPDATE_FAILED, FINAL_REPLY_READS),
    Row("cable pulled before the final reply", "hang_up@final_reply", UPDATE_FAILED),
    # After a successful update the progress reports reach the window from the start of
    # the next attempt's connect on; a failure then must still leave the bar at 0 and never
    # show the success text.
    Row("no answer after an update", "silence@probe", NO_ANSWER, PROBE_WINDOW,
        after_success=True),
    Row("wrong region after an update", "wrong_byte@identity,position=9,value=0x58",
        WRONG_REGION, after_success=True),
    Row("cable pulled in a block after an update", "hang_up@block_piece,block=3,position=0",
        UPDATE_FAILED, after_success=True),
    # Behind a real cable.
    Row("cable: probe answered at 1 ms", None, UPDATED, cable_probe_ms=1),
    Row("cable: probe answered at 8 ms", None, UPDATED, cable_probe_ms=8),
    Row("cable: probe answered at 16 ms", None, UPDATED, cable_probe_ms=16),
    Row("cable: boot ROM silent", "silence@probe", NO_ANSWER, PROBE_WINDOW, cable_probe_ms=8),
    Row("cable: upload refused without end", f"wrong_byte@upload_ack,value=0xE5,count={ENDLESS}",
        CONNECT_FAILED, REPLY_LIMIT, cable_probe_ms=8),
    Row("cable: wrong region", "wrong_byte@identity,position=9,value=0x58", WRONG_REGION,
        cable_probe_ms=8),
    Row("cable: silence inside a block", "silence@block_piece,block=1,position=100",
        UPDATE_FAILED, REPLY_LIMIT, cable_probe_ms=8),
]


class PortFixture:
    """What stands behind COM4 for a row: the emulator, or a fixture that gives way to a
    clean emulator for the second attempt."""

    def __init__(self, session, directory, row):
        self.session = session
        self.directory = directory
        self.row = row
        self.emulator = None
        self.silent = None
        self.holder = None
        link = os.path.join(directory, "COM4")
        if row.port == "emulator":
            self.emulator = session.start_emulator(directory, row.emulator_arguments(directory))
        elif row.port == "silent":
            self.silent = SilentPort(directory)
        elif row.port == "dangling":
            os.symlink(os.path.join(directory, "no-such-device"), link)
        elif row.port == "no_link":
            pass  # the name falls back to /dev/ttyS3
        elif row.port == "not_a_tty":
            os.symlink("/dev/null", link)
        elif row.port == "held":
            self.emulator = session.start_emulator(directory, row.emulator_arguments(directory))
            self.holder = session.track(PortHolder(session, os.path.realpath(link)))
        else:
            raise ValueError(row.port)

    def fault_time(self, start_index):
        """When the emulator played the fault (after event `start_index`), if it did."""
        if self.emulator is None:
            return None
        hits = self.emulator.events.find_all(re.compile(r"^fault: "), start_index)
        return hits[0][1] if hits else None

    def ready_for_second_attempt(self):
        if self.holder is not None:
            events_before = self.emulator.events.count()
            self.holder.release()
            self.session.forget(self.holder)
            self.holder = None
            # The phone took the holder's open for a host's; it ends that attempt when the
            # holder lets go.
            self.emulator.events.wait_for(re.compile(r"^attempt \d+ ended: host closed"), 10,
                                          events_before, what="the holder's close")
        if self.emulator is not None:
            return
        if self.silent is not None:
            self.silent.close()
            self.silent = None
        link = os.path.join(self.directory, "COM4")
        if os.path.islink(link):
            os.unlink(link)
        self.emulator = self.session.start_emulator(
            self.directory, ["--loop", "--compare", os.path.join(self.directory, FIRMWARE_FILE)])

    def close(self):
        if self.holder is not None:
            self.holder.stop()
        if self.silent is not None:
            self.silent.close()
        if self.emulator is not None:
            self.emulator.stop()


def expect(problems, condition, text):
    if not condition:
        problems.append(text)


def check_attempt(problems, program, attempt, status, logged_before, label):
    success = status == UPDATED
    expect(problems, attempt.status == status,
           f"{label}: status {attempt.status!r}, expected {status!r}")
    expect(problems, attempt.bar == (100 if success else 0),
           f"{label}: bar {attempt.bar} at the end, expected {100 if success else 0}")
    # The success text tells the user to unplug the phone: it comes once, last, and only
    # after the phone's final reply.
    expect(problems, attempt.statuses.count(UPDATED) == (1 if success else 0),
           f"{label}: {UPDATED!r} shown {attempt.statuses.count(UPDATED)} times in "
           f"{attempt.statuses[:6]}...")
    lines = program.log_lines()
    wanted = logged_before + (1 if success else 0)
    expect(problems, len(lines) == wanted,
           f"{label}: program.log has {len(lines)} lines, expected {wanted}")
    for line in lines[logged_before:]:
        expect(problems, LOG_LINE.match(line), f"{label}: log line {line!r}")
    expect(problems, program.alive(), f"{label}: the program has ended")
    held = program.held_ports() if program.alive() else []
    expect(problems, not held, f"{label}: the program still holds {held} (port not released)")
    return len(lines)


def check_timing(problems, row, attempt, fault_at):
    """The outcome came after the program had waited out its limit, and not much later;
    an outcome that needs no wait came at once."""
    after_fault = attempt.ended_at - (fault_at if fault_at is not None else attempt.pressed_at)
    if row.wait > 0:
        expect(problems, attempt.seconds >= row.wait - 0.05,
               f"gave up after {attempt.seconds:.2f} s, before the {row.wait:g} s limit")
        expect(problems, after_fault <= row.wait + SLACK,
               f"ended {after_fault:.1f} s after the fault, limit {row.wait:g} s")
    elif row.expect != UPDATED:
        expect(problems, after_fault <= PROMPT,
               f"ended {after_fault:.2f} s after the fault; expected at once (< {PROMPT} s)")


def check_phone(problems, emulator, events_before, status, label):
    """What the phone saw of the attempt: the whole update, or the host letting go."""
    _, _, seen = emulator.events.wait_for(re.compile(r"^attempt \d+ ended: "), 10, events_before,
                                          what=f"the end of the {label}")
    seen = seen.split(": ", 1)[1]
    if status == UPDATED:
        expect(problems, seen == "final reply sent, checksum ok", f"{label}: the phone saw {seen}")
    else:
        expect(problems, "host closed the port" in seen or "hung up" in seen,
               f"{label}: the phone did not see the port released: {seen}")


def check_caught_at_first_probe(problems, emulator, events_before, label):
    """An answer that left within its attempt is taken at the probe that asked for it (no
    further probe is answered), and the boot loader goes out once. A loaded machine now
    and then stalls the phone's answer or the program before its probe: such an answer
    is taken by a later attempt, and the program is judged by when the answer left."""
    events = [text for _, text in emulator.events.snapshot()[events_before:]]
    answered = [re.match(r"^probe (\d+) answered \(0xB0\) ([\d.]+) ms after it(.*)$", text)
                for text in events]
    answered = [(int(m[1]), float(m[2]), "host had sent on" in m[3]) for m in answered if m]
    expect(problems, bool(answered), f"{label}: no probe answered")
    in_time = [probe for probe, after, sent_on in answered if after <= 18.0 and not sent_on]
    if in_time:
        expect(problems, answered[-1][0] == in_time[0],
               f"{label}: probe {in_time[0]} was answered in time, yet probes answered: "
               f"{answered[:4]}")
    else:
        log(f"   {label}: every answer left after its attempt ({answered[:4]})")
    uploads = [text for text in events if re.match(r"^upload \d+: ", text)]
    expect(problems, len(uploads) == 1, f"{label}: uploads {uploads}")


def run_attempts(session, row, fixture, program, problems, figures):
    program.await_window()
    logged = 0
    for number, status in enumerate(row.plan()):
        label = f"attempt {number + 1}"
        if number > 0:
            fixture.ready_for_second_attempt()
        emulator = fixture.emulator
        events_before = emulator.events.count() if emulator else 0
        faulted = number == row.fault_attempt
        # Enter presses Start in the fresh window. Start moves the focus to Exit, where
        # Enter would press Exit: later attempts go back to Start with Shift+Tab first.
        keys = ["Return"] if number == 0 else ["shift+Tab", "Return"]
        attempt = program.attempt(keys, timeout=(row.wait if faulted else 0) + SLACK + 40)
        logged = check_attempt(problems, program, attempt, status, logged, label)
        if faulted:
            figures["seconds"] = attempt.seconds
            check_timing(problems, row, attempt, fixture.fault_time(events_before))
        if faulted and row.port == "silent":
            # The port's reader thread may still be taking the last probes off the
            # pseudo-terminal when the window already shows the outcome.
            sleep_until(lambda: len(fixture.silent.bytes_received()) >= len(b"AT" * 1500), 5)
            probes = fixture.silent.bytes_received()
            expect(problems, probes == b"AT" * 1500,
                   f"the port got {len(probes)} bytes, expected 1500 probes 'AT' (3000 bytes)")
        if emulator is not None and row.boot_file is None and not (faulted and row.port == "held"):
            check_phone(problems, emulator, events_before, status, label)
        if row.cable_probe_ms is not None and status == UPDATED:
            check_caught_at_first_probe(problems, emulator, events_before, label)

    # Exit from the idle window.
    program.keys("Escape")
    status = program.wait(10)
    expect(problems, status == 0, f"Escape: exit status {status} (None: still running)")
    session.forget(program)
    exit_status, summary, violations = fixture.emulator.finish()
    events = [text for _, text in fixture.emulator.events.snapshot()]
    if row.boot_file is not None:
        expect(problems, "host opened the port" not in events,
               "the port was opened although the boot loader did not load")
        return
    # A run that ends with an update must leave the flash equal to the image (exit 0);
    # one that ends with a failure must only have kept to the exchange.
    updated_last = row.plan()[-1] == UPDATED
    expect(problems, (exit_status == 0 or not updated_last) and summary
           and " violations 0" in summary,
           f"the phone's verdict: exit {exit_status}, {violations}, {events[-3:]}")


def run_row(session, row):
    """The row's problems (empty when it holds) and its measured figures."""
    problems = []
    figures = {}
    directory = session.work_directory(row.name)
    if row.boot_file is not None:
        with open(os.path.join(directory, "boot921.hex"), "w") as boot_file:
            boot_file.write(row.boot_file)
    fixture = PortFixture(session, directory, row)
    answers = row.cable_probe_ms is not None and row.expect != NO_ANSWER
    program = session.start_program(directory, environment=REAL_PROBE_PACING if answers else None)
    try:
        run_attempts(session, row, fixture, program, problems, figures)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        if program.alive():
            program.stop(signal.SIGKILL)
            problems.append("the program had to be killed")
        session.forget(program)
        fixture.close()
    if problems:
        trace = program.trace.snapshot() if program.trace else []
        tail = [text for _, text in trace if not text.startswith("status 更新執行中")][-12:]
        problems.append("trace tail: " + " | ".join(tail))
        if fixture.emulator is not None:
            events = [text for _, text in fixture.emulator.events.snapshot()
                      if not re.match(r"^block \d+: ", text)]
            problems.append("phone events: " + " | ".join(events[-40:]))
        problems.extend(program.stderr_problems())
    return problems, figures


def main():
    parser = command_line(__doc__.splitlines()[0])
    parser.add_argument("--only", default="", help="run the rows whose name contains this")
    parser.add_argument("--timed", choices=("all", "only", "none"), default="all",
                        help="the rows that time the program closely: all rows, only them, none")
    add_part_argument(parser)
    arguments = parser.parse_args()
    wanted = {"all": (True, False), "only": (True,), "none": (False,)}[arguments.timed]
    rows = [row for row in ROWS if arguments.only in row.name and row.timed() in wanted]
    rows = part_of(rows, arguments.part)
    if not rows:
        raise Failure(f"no row matches {arguments.only!r}")
    overall_time_limit(900)
    results = []
    started = time.monotonic()
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 arguments.keep) as session:
        for row in rows:
            if row.unavailable():
                log(f"--   {row.name:<40} left out: {row.unavailable()}")
                continue
            row_started = time.monotonic()
            problems, figures = run_row(session, row)
            results.append((row, problems, figures))
            verdict = "ok  " if not problems else "FAIL"
            timing = (f"{figures['seconds']:5.2f} s after Enter" if "seconds" in figures
                      else "      ")
            log(f"{verdict} {row.name:<40} -> {row.expect}  ({timing}, row "
                f"{time.monotonic() - row_started:.1f} s)")
            for problem in problems:
                log(f"       {problem}")
            session.keep |= bool(problems)
    failed = [row.name for row, problems, _ in results if problems]
    log(f"{len(results) - len(failed)} of {len(results)} rows hold "
        f"({time.monotonic() - started:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    run_script(main)
