#!/usr/bin/env python3
"""q7n4-flash holds off sleep for its attempt: a block inhibitor of the login manager (a
stand-in on a private system bus) for sleep, idle, shutdown, the lid switch and the suspend
and hibernate keys, taken once the phone's boot ROM answers (nothing while --wait or a
station's port waits for a phone), held while blocks are written, let go when the attempt
ends however it ends; each phone of q7n4-station likewise. Where the
login manager keeps the lid and the keys, sleep, idle and shutdown alone, and a warning
about the lid. Without a bus, without a login manager, or refused, the update goes on and
the program warns once."""

import argparse
import os
import signal
import subprocess
import time

from cli_harness import (ENGLISH, Failure, Run, Session, die_with_parent, expect, expect_rows, log,
                         overall_time_limit, phone_verdict, compare_with_image, run_program,
                         run_script)
from login_bus import EVERYTHING, NO_BUS, SLEEP_AND_SHUTDOWN, LoginBus

CHINESE = {"LC_ALL": "zh_TW.UTF-8"}
REASON = {"en": "A phone's firmware is being updated", "zh": "手機韌體更新中,請勿關機或進入睡眠"}
WARNING = {"en": "sleep could not be held off", "zh": "無法防止電腦進入睡眠"}
LID_WARNING = {"en": "closing the lid or pressing the suspend key", "zh": "闔上螢幕或按下睡眠鍵"}


def expect_one_inhibitor(bus, who, why, released, when, what=EVERYTHING):
    inhibitors = bus.await_released() if released else bus.inhibitors()
    expect(len(inhibitors) == 1, f"{when}: one inhibitor, found {inhibitors}")
    taken = inhibitors[0]
    expect((taken.what, taken.who, taken.why, taken.mode) == (what, who, why, "block"),
           f"{when}: the inhibitor asked for: {taken}")
    expect(taken.released == released,
           f"{when}: the inhibitor is {'held' if released else 'let go'}: {taken}")


def read_until_block(popen, block, timeout=30):
    """The JSON lines up to the one of `block`, read while the program runs."""
    lines = []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = popen.stdout.readline().decode()
        if not line:
            break
        lines.append(line)
        if f'"event":"block","block":{block},' in line:
            return lines
    raise Failure(f"the download did not reach block {block}: {lines}")


def held_during_the_download(session, flasher, ending):
    """An update at the line's real pace, held at block 2, then ended by `ending`."""
    directory = session.work_directory(f"held {ending}")
    bus = LoginBus(session, directory, session.standin)
    phone = session.start_emulator(directory, ["--pace-baud", "line",
                                               *compare_with_image(directory)])
    popen = subprocess.Popen(die_with_parent([flasher, "--port", "COM4", "--json"]),
                             cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH, **bus.env})
    try:
        lines = read_until_block(popen, 2)
        expect_one_inhibitor(bus, os.path.basename(flasher), REASON["en"], False,
                             "while block 2 is written")
        if ending == "cancel":
            popen.send_signal(signal.SIGINT)
        status = popen.wait(timeout=60)
        lines += popen.stdout.read().decode().splitlines()
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    phone_status, equal = phone_verdict(phone)
    expected = 0 if ending == "success" else 9
    expect(status == expected, f"exit {status}, expected {expected}")
    expect(ending != "success" or equal, "the phone's flash equals the image")
    expect(not any('"event":"warning"' in line for line in lines), f"no warning: {lines}")
    expect_one_inhibitor(bus, os.path.basename(flasher), REASON["en"], True, f"after {ending}")


def held_then_let_go_after_success(session, flasher):
    held_during_the_download(session, flasher, "success")


def held_then_let_go_after_cancel(session, flasher):
    held_during_the_download(session, flasher, "cancel")


# name, emulator arguments, locale, exit status, the reason the login manager is given
# (None: no phone answered, so nothing was held off)
ENDINGS = [
    ("a hang-up inside a block", ["--fault", "hang_up@block_piece,block=3"], ENGLISH, 8, "en"),
    ("silence inside a block", ["--fault", "silence@block_piece,block=3"], CHINESE, 8, "zh"),
    ("no answer", ["--silent-probes", "1000000"], ENGLISH, 4, None),
    ("wrong region", ["--identity", "Q7N4-KRV-HK-Z105-0-V4_10_0"], CHINESE, 6, "zh"),
    ("success", [], CHINESE, 0, "zh"),
]


def let_go_at_every_ending(session, flasher):
    def run_row(row):
        name, phone_arguments, locale, status, language = row
        directory = session.work_directory(name)
        bus = LoginBus(session, directory, session.standin)
        phone = session.start_emulator(directory, phone_arguments)
        run = run_program(session, [flasher, "--port", "COM4"], directory,
                          environment={**locale, **bus.env})
        phone.finish()

        def check():
            expect(run.status == status, f"exit {run.status}, expected {status}")
            expect(not any(text in run.stderr for text in WARNING.values()),
                   "no warning: " + run.stderr)
            if language is None:
                expect(not bus.inhibitors(), f"nothing held: {bus.inhibitors()}")
                return f"exit {run.status}, nothing held"
            expect_one_inhibitor(bus, os.path.basename(flasher), REASON[language], True, name)
            return f"exit {run.status}, the inhibitor let go"

        return name, run, check

    expect_rows(ENDINGS, run_row)


# name, the command line after the program (True: the station), its ports
WAITING = [
    ("q7n4-flash --wait", False, ["--wait", "--port", "COM4"], ["COM4"]),
    ("q7n4-station --continuous", True, ["--continuous", "COM4", "COM5"], ["COM4", "COM5"]),
]


def nothing_held_while_waiting_for_a_phone(session, flasher):
    """--wait and a station's waiting ports hold nothing while no phone answers; Ctrl-C
    ends the wait as a cancel."""
    def run_row(row):
        name, station, arguments, ports = row
        directory = session.work_directory(name)
        bus = LoginBus(session, directory, session.standin)
        phones = [session.start_emulator(directory, ["--silent-probes", "1000000"], port=port)
                  for port in ports]
        program = os.path.join(os.path.dirname(flasher), "q7n4-station") if station else flasher
        popen = subprocess.Popen(die_with_parent([program, "--json", *arguments]), cwd=directory,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE,
                                 env={**session.env, **ENGLISH, **bus.env,
                                      "Q7N4_FLASH_PROGRAM": flasher})
        try:
            time.sleep(2)  # the probes go on, unanswered
            waiting = popen.poll() is None
            held = bus.inhibitors()
            popen.send_signal(signal.SIGINT)
            out, err = popen.communicate(timeout=30)
        finally:
            if popen.poll() is None:
                popen.kill()
                popen.wait()
        for phone in phones:
            phone.finish()
        run = Run(popen.returncode, out.decode(), err.decode(), 2)

        def check():
            expect(waiting, "still waiting after 2 s")
            expect(not held and not bus.inhibitors(), f"nothing held: {held} {bus.inhibitors()}")
            outcomes = [event["outcome"] for event in run.json_events()
                        if event["event"] == "outcome"]
            expect(outcomes == ["cancelled"] * len(ports), f"each port cancelled: {outcomes}")
            return f"nothing held in 2 s of waiting, exit {run.status}"

        return name, run, check

    expect_rows(WAITING, run_row)


# name, the bus (None: no bus; "empty": a bus without a login manager; "refusing": one
# that refuses), locale, JSON stream
WARNINGS = [
    ("no bus", None, ENGLISH, False),
    ("no bus, JSON", None, CHINESE, True),
    ("no login manager", "empty", CHINESE, False),
    ("a login manager that refuses", "refusing", ENGLISH, True),
]


def warned_once_and_updated(session, flasher):
    def run_row(row):
        name, bus_kind, locale, json_stream = row
        directory = session.work_directory(name)
        if bus_kind is None:
            environment = NO_BUS
        else:
            environment = LoginBus(session, directory,
                                   session.standin if bus_kind == "refusing" else None,
                                   refuse=True).env
        language = "zh" if locale is CHINESE else "en"
        phone = session.start_emulator(directory, compare_with_image(directory))
        run = run_program(session, [flasher, "--port", "COM4", *(["--json"] if json_stream else [])],
                          directory, environment={**locale, **environment})
        _, equal = phone_verdict(phone)

        def check():
            expect(run.status == 0 and equal, "the update went on to its end")
            if json_stream:
                warnings = [event for event in run.json_events() if event["event"] == "warning"]
                expect(len(warnings) == 1 and warnings[0]["warning"] == "sleep_not_held_off" and
                       WARNING[language] in warnings[0]["text"],
                       f"one warning event: {warnings}")
                expect(run.json_events()[-1]["outcome"] == "success", "the outcome last")
            else:
                said = [line for line in run.stderr.splitlines() if WARNING[language] in line]
                expect(len(said) == 1 and said[0].startswith("q7n4-flash: "),
                       "one warning line on stderr: " + run.stderr)
            return "exit 0, warned once"

        return name, run, check

    expect_rows(WARNINGS, run_row)


# name, locale, JSON stream
LID_KEPT = [
    ("the lid kept by the login manager", ENGLISH, False),
    ("the lid kept by the login manager, JSON", CHINESE, True),
]


def lid_kept_sleep_held_and_warned_once(session, flasher):
    def run_row(row):
        name, locale, json_stream = row
        directory = session.work_directory(name)
        bus = LoginBus(session, directory, session.standin, refuse="handle")
        language = "zh" if locale is CHINESE else "en"
        phone = session.start_emulator(directory, compare_with_image(directory))
        run = run_program(session, [flasher, "--port", "COM4", *(["--json"] if json_stream else [])],
                          directory, environment={**locale, **bus.env})
        _, equal = phone_verdict(phone)

        def check():
            expect(run.status == 0 and equal, "the update went on to its end")
            expect(bus.refused() == [EVERYTHING], f"asked for everything first: {bus.refused()}")
            expect_one_inhibitor(bus, os.path.basename(flasher), REASON[language], True, name,
                                 what=SLEEP_AND_SHUTDOWN)
            if json_stream:
                warnings = [event for event in run.json_events() if event["event"] == "warning"]
                expect(len(warnings) == 1 and warnings[0]["warning"] == "lid_not_held_off" and
                       LID_WARNING[language] in warnings[0]["text"],
                       f"one warning event: {warnings}")
            else:
                said = [line for line in run.stderr.splitlines() if line.startswith("q7n4-flash: ")]
                expect(len(said) == 1 and LID_WARNING[language] in said[0],
                       "one warning line on stderr, about the lid: " + run.stderr)
            return "exit 0, sleep held off, warned once about the lid"

        return name, run, check

    expect_rows(LID_KEPT, run_row)


def every_station_phone_holds_everything(session, flasher):
    station = os.path.join(os.path.dirname(flasher), "q7n4-station")
    directory = session.work_directory("station")
    bus = LoginBus(session, directory, session.standin)
    ports = ["COM4", "COM5"]
    phones = [session.start_emulator(directory, compare_with_image(directory), port=port)
              for port in ports]
    run = run_program(session, [station, "--dir", directory, *ports], os.path.dirname(directory),
                      environment={"Q7N4_FLASH_PROGRAM": flasher, **bus.env})
    for phone in phones:
        phone_verdict(phone)
    expect(run.status == 0, "both phones updated: " + run.describe())
    inhibitors = bus.await_released()
    expect(len(inhibitors) == len(ports) and
           all((taken.what, taken.who, taken.mode, taken.released) ==
               (EVERYTHING, os.path.basename(flasher), "block", True) for taken in inhibitors),
           f"one inhibitor of everything per phone, each let go: {inhibitors}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--sample-files", required=True)
    parser.add_argument("--standin", required=True, help="the login manager's stand-in")
    parser.add_argument("--keep", action="store_true")
    arguments = parser.parse_args()
    overall_time_limit(400)
    flasher = os.path.abspath(arguments.program)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 keep=arguments.keep, display=False) as session:
        session.standin = os.path.abspath(arguments.standin)
        for check in (held_then_let_go_after_success, held_then_let_go_after_cancel,
                      let_go_at_every_ending, warned_once_and_updated,
                      lid_kept_sleep_held_and_warned_once, every_station_phone_holds_everything,
                      nothing_held_while_waiting_for_a_phone):
            check(session, flasher)
            log(f"ok   {check.__name__.replace('_', ' ')}")
    return 0


if __name__ == "__main__":
    run_script(main)
