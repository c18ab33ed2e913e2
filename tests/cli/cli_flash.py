#!/usr/bin/env python3
"""q7n4-flash end to end against the phone emulator: a whole update, an exit status per
outcome in words of its own, the JSON stream, Ctrl-C, SIGTERM and SIGHUP during the
download, terminal and pipe output, a device path as PORT."""

import json
import os
import re
import signal
import subprocess
import time

from cli_harness import (ENGLISH, FIRMWARE_FILE, Failure, awaits_a_fifo_reader, check_rows,
                         compare_with_image, die_with_parent, expect, log, log_lines,
                         phone_verdict, run_checks, run_on_terminal, run_program, run_script,
                         sleep_until)

CONTROL_CHARACTERS = re.compile(r"[\x00-\x09\x0b-\x1f\x7f]")
GOOD_IDENTITY = "Q7N4-KRV-TW-Z105-0-V4_10_0"


def whole_update_through_a_pipe(session, flasher):
    directory = session.work_directory("pipe")
    phone = session.start_emulator(directory, compare_with_image(directory))
    run = run_program(session, [flasher, "--port", "COM4"], directory)
    status, equal = phone_verdict(phone)
    expect(run.status == 0 and status == 0 and equal, "a whole update: " + run.describe())
    expect(len(log_lines(directory)) == 1, f"one log line, found {log_lines(directory)}")
    expect(not CONTROL_CHARACTERS.search(run.stdout), "plain lines on a pipe: " + repr(run.stdout))
    lines = run.stdout.splitlines()
    expect(lines[-1].startswith("Update Success: the phone has the new firmware") and
           lines[-1].endswith("(success)"), "the outcome last: " + run.stdout)
    expect(f"Phone identity: {GOOD_IDENTITY}" in lines, "the identity shown: " + run.stdout)
    expect(any(line.startswith("block 251/251 ") for line in lines), "every block: " + run.stdout)


def whole_update_on_a_terminal_by_device_path(session, flasher):
    directory = session.work_directory("terminal")
    phone = session.start_emulator(directory, compare_with_image(directory))
    device = os.path.realpath(os.path.join(directory, "COM4"))
    run = run_on_terminal(session, [flasher, "--port", device], directory)
    status, equal = phone_verdict(phone)
    expect(run.status == 0 and status == 0 and equal, "update by device path: " + run.describe())
    expect(f"Port: {device}" in run.stdout, "the device named: " + run.stdout)
    # The bar is redrawn in place: carriage return, the bar, erase to the end of the line.
    expect(re.search(r"\r\[#*\.*\] block 2/251 .*\x1b\[K", run.stdout) is not None,
           "a bar redrawn in place: " + repr(run.stdout[-600:]))
    expect(run.stdout.rstrip().endswith("switched on normally (success)"), repr(run.stdout[-200:]))


def json_stream(session, flasher):
    directory = session.work_directory("json")
    phone = session.start_emulator(directory, [*compare_with_image(directory), "--reply-value", "4242"])
    run = run_program(session, [flasher, "--port", "COM4", "--json"], directory)
    phone_verdict(phone)
    events = run.json_events()
    stages = [event["stage"] for event in events if event["event"] == "stage"]
    expect(stages == ["connecting", "loader", "identity", "downloading"], f"stages in order: {stages}")
    blocks = [event for event in events if event["event"] == "block"]
    expect([event["block"] for event in blocks] == list(range(1, 252)), "251 blocks in order")
    expect(all(event["blocks"] == 251 for event in blocks), "251 blocks in all")
    expect(all(a["bytes"] <= b["bytes"] for a, b in zip(blocks, blocks[1:])), "bytes only grow")
    identity = [event["text"] for event in events if event["event"] == "identity"]
    expect(identity == [GOOD_IDENTITY], f"the identity: {identity}")
    outcome = events[-1]
    expect(outcome["event"] == "outcome" and outcome["outcome"] == "success" and
           outcome["exit_status"] == 0 and outcome["final_reply"] == 4242 and run.status == 0,
           f"the outcome: {outcome}")
    expect(log_lines(directory)[0].startswith("4242 "), f"the log line: {log_lines(directory)}")


def boot_loader_lines(change):
    """The sample boot921.hex's lines changed as a partial copy or a foreign tool would."""
    def prepare(directory):
        path = os.path.join(directory, "boot921.hex")
        with open(path) as file:
            lines = file.read().splitlines(keepends=True)
        with open(path, "w") as file:
            file.writelines(change(lines))
    return prepare


def damaged(name, change):
    def prepare(directory):
        path = os.path.join(directory, name)
        if change == "remove":
            os.remove(path)
        else:
            with open(path, "r+b") as file:
                file.seek(1000)
                byte = file.read(1)
                file.seek(1000)
                file.write(bytes([byte[0] ^ 0x01]))
    return prepare


# name, emulator arguments (None: no phone), flasher arguments, locale, preparation,
# exit status, the start of the outcome's words
OUTCOMES = [
    ("no answer", ["--silent-probes", "1000000"], [], ENGLISH, None, 4,
     "Connect Fail: the phone did not answer. Check the cable"),
    ("wrong region", ["--identity", "Q7N4-KRV-HK-Z105-0-V4_10_0"], [], {"LC_ALL": "zh_TW.UTF-8"},
     None, 6, "手機國別錯誤:此手機不是 Q7N4-KRV-TW"),
    ("wrong region in English", ["--identity", "Q7N4-KRV-HK-Z105-0-V4_10_0"], [], ENGLISH, None, 6,
     "Wrong region: this phone is no Q7N4-KRV-TW"),
    ("wrong version", ["--identity", "Q7N4-KRV-TW-Z105-0"], [], ENGLISH, None, 7,
     "Wrong version: the phone's identity has no version mark"),
    ("silence in a block", ["--fault", "silence@block_piece,block=3"], [], ENGLISH, None, 8,
     "Update Fail: the download broke off and the phone is only partly written"),
    ("hang-up in a block", ["--fault", "hang_up@block_piece,block=3"], [],
     {"LC_ALL": "zh_TW.UTF-8"}, None, 8, "更新失敗:下載中傳輸線被拔開或連接埠已消失"),
    # The console programs say where they looked: a prompt starts in the home folder.
    ("firmware file missing", None, [], ENGLISH, damaged(FIRMWARE_FILE, "remove"), 3,
     lambda directory: f"Read{FIRMWARE_FILE} Fail. (looked in {os.path.realpath(directory)})"),
    ("firmware file missing in Chinese", None, [], {"LC_ALL": "zh_TW.UTF-8"},
     damaged(FIRMWARE_FILE, "remove"), 3,
     lambda directory: f"讀取{FIRMWARE_FILE} 失敗. (尋找的資料夾: {os.path.realpath(directory)})"),
    ("wrong check value", None, [], ENGLISH, damaged(FIRMWARE_FILE, "flip"), 3, "Invalid FW File"),
    ("boot loader missing", None, [], ENGLISH, damaged("boot921.hex", "remove"), 3,
     "boot921.hex is missing or damaged"),
    # A boot loader cut at a line end has no end-of-file record: refused before the port is
    # opened (there is no COM4 here: an attempt would end with status 5).
    ("boot loader cut after 200 lines", None, [], ENGLISH,
     boot_loader_lines(lambda lines: lines[:200]), 3, "boot921.hex is missing or damaged"),
    ("boot loader of one data line", None, [], ENGLISH,
     boot_loader_lines(lambda lines: lines[1:2]), 3, "boot921.hex is missing or damaged"),
    ("boot loader without its end record", None, [], ENGLISH,
     boot_loader_lines(lambda lines: lines[:-1]), 3, "boot921.hex is missing or damaged"),
    ("boot loader with a type 06 record", None, [], ENGLISH,
     boot_loader_lines(lambda lines: [*lines[:9], ":00201006CA\n", *lines[9:]]), 3,
     "boot921.hex is missing or damaged"),
    ("boot loader with its end record first", ["--reply-value", "4242"], [], ENGLISH,
     boot_loader_lines(lambda lines: [lines[-1], *lines[:-1]]), 0, "Update Success"),
    # A device path the port layer cannot take: refused, never replaced by /dev/ttyS0.
    ("device path too long", None, ["--port", "/dev/" + "d" * 5000], ENGLISH, None, 5,
     "cannot use the device path /dev/ddd"),
    ("unknown option", None, ["--fast"], ENGLISH, None, 2, None),
    ("PORT of neither form", None, ["--port", "ttyUSB0"], ENGLISH, None, 2, None),
    ("a port named twice", None, ["--ports", "COM4,COM5,COM4"], ENGLISH, None, 2, None),
    ("one port by two names", None, ["--ports", "COM4,/dev/null,./COM4"], ENGLISH,
     lambda directory: os.symlink("/dev/null", os.path.join(directory, "COM4")), 2, None),
]


def outcome_rows(session, flasher):
    def check(row):
        name, phone_arguments, arguments, locale, prepare, status, text = row
        directory = session.work_directory(name)
        if prepare:
            prepare(directory)
        phone = session.start_emulator(directory, phone_arguments) if phone_arguments else None
        run = run_program(session, [flasher, *(arguments or ["--port", "COM4"])], directory,
                          environment=locale)
        if phone:
            phone.finish()
        problems = []
        if run.status != status:
            problems.append(f"exit {run.status}, expected {status}")
        last_line = (run.stdout.rstrip().splitlines() or [""])[-1]
        if "Wrong Version" in run.stdout:
            problems.append("the window's box text was printed")
        if callable(text):
            text = text(directory)
        if text is not None and not (last_line.startswith(text) and last_line.endswith(")")):
            problems.append(f"the last line is not the outcome {text!r}")
        if text is None and "Usage: q7n4-flash" not in run.stderr:
            problems.append("no usage on stderr")
        if bool(log_lines(directory)) != (status == 0):
            problems.append(f"log lines {log_lines(directory)} after exit status {status}")
        return (name, f"{name}: exit {run.status} in {run.seconds:.1f} s", problems,
                run.describe())

    check_rows(OUTCOMES, check)


def cancel_during_download(session, flasher, signum):
    directory = session.work_directory(f"cancel {signum}")
    # Paced at the line's real rate: the download takes seconds, not milliseconds.
    phone = session.start_emulator(directory, ["--pace-baud", "line"])
    popen = subprocess.Popen(die_with_parent([flasher, "--port", "COM4", "--json"]), cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH})
    try:
        lines = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            line = popen.stdout.readline().decode()
            if not line:
                break
            lines.append(line)
            if '"event":"block","block":2,' in line:
                break
        expect(lines and '"block":2,' in lines[-1], f"the download did not start: {lines}")
        sent = time.monotonic()
        popen.send_signal(signum)
        status = popen.wait(timeout=10)
        seconds = time.monotonic() - sent
        rest = popen.stdout.read().decode()
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    ended = phone.outcome_of(1, 10)
    phone.finish()
    expect(status == 9, f"exit {status} after the signal, expected 9")
    expect(seconds < 1.0, f"the program took {seconds:.2f} s to end")
    outcome = json.loads(rest.splitlines()[-1])
    expect(outcome["outcome"] == "cancelled" and "only partly written and must be updated again"
           in outcome["text"], f"the outcome: {rest!r}")
    expect(not log_lines(directory), "no log line after a cancel")
    expect("final reply" not in ended, f"the phone's attempt: {ended}")
    log(f"     ended {seconds * 1000:.0f} ms after signal {signum}; the phone: {ended}")


def cancel_after_the_final_reply(session, flasher, signum):
    directory = session.work_directory(f"late cancel {signum}")
    # program.log as a FIFO: the flasher, holding the phone's final reply, waits in its
    # opening until we read, which puts the signal between the reply and the outcome.
    log_path = os.path.join(directory, "program.log")
    os.mkfifo(log_path)
    phone = session.start_emulator(directory, ["--reply-value", "4242"])
    popen = subprocess.Popen(die_with_parent([flasher, "--port", "COM4", "--json"]), cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH})
    try:
        held = sleep_until(lambda: awaits_a_fifo_reader(popen.pid) or popen.poll() is not None,
                           60)
        expect(held and popen.poll() is None, "the flasher never came to write program.log")
        popen.send_signal(signum)
        # A cancel that still ended the run would end the process now.
        ended_by_signal = sleep_until(lambda: popen.poll() is not None, 1.0)
        logged = b""
        if not ended_by_signal:  # else no writer would ever come to the FIFO
            with open(log_path, "rb") as log_file:
                logged = log_file.read()
        status = popen.wait(timeout=10)
        out = popen.stdout.read().decode()
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    phone_status, _ = phone_verdict(phone)
    expect(not ended_by_signal and status == 0,
           f"exit {status} after signal {signum} past the final reply, expected 0")
    expect('"outcome":"success"' in out.splitlines()[-1], f"the outcome: {out[-300:]!r}")
    expect(re.fullmatch(rb"4242  \(\d+/\d+/\d+ \d+\.\d+\.\d+ DL_DOWNLOAD_CODE\)\n", logged),
           f"the log line whole: {logged!r}")
    expect(phone_status == 0, f"the phone's verdict: exit {phone_status}")
    log(f"     signal {signum} after the final reply: exit {status}, log line {logged!r}")


def second_signal_while_the_log_hangs(session, flasher):
    """A log write that hangs (program.log a FIFO nobody reads): a first signal lets the
    ending go on, a second one ends the program promptly as an updated phone whose log line
    is missing, its record line written."""
    for first, second in ((signal.SIGINT, signal.SIGINT), (signal.SIGTERM, signal.SIGHUP)):
        directory = session.work_directory(f"hung log {first} {second}")
        os.mkfifo(os.path.join(directory, "program.log"))
        record = os.path.join(directory, "phones.jsonl")
        phone = session.start_emulator(directory, ["--reply-value", "4242"])
        popen = subprocess.Popen(
            die_with_parent([flasher, "--port", "COM4", "--json", "--record", record]),
            cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env={**session.env, **ENGLISH})
        try:
            held = sleep_until(lambda: awaits_a_fifo_reader(popen.pid) or popen.poll() is not None,
                               60)
            expect(held and popen.poll() is None, "the flasher never came to write program.log")
            popen.send_signal(first)
            expect(not sleep_until(lambda: popen.poll() is not None, 0.5),
                   f"the first signal {first} ended the program")
            sent = time.monotonic()
            popen.send_signal(second)
            ended = sleep_until(lambda: popen.poll() is not None, 1.0, step=0.005)
            seconds = time.monotonic() - sent
            expect(ended, f"still running {seconds:.2f} s after the second signal {second}")
            out = popen.stdout.read().decode()
        finally:
            if popen.poll() is None:
                popen.kill()
                popen.wait()
        phone_status, _ = phone_verdict(phone)
        events = [json.loads(line) for line in out.splitlines()]
        outcome = events[-1]
        expect(popen.returncode == 10 and outcome["exit_status"] == 10
               and outcome["log_written"] is False and outcome["final_reply"] == 4242
               and outcome["text"].startswith("Update Success, but its line could not be written"),
               f"exit {popen.returncode}, the outcome: {out[-600:]!r}")
        expect(any("Press Ctrl-C again" in event.get("text", "") for event in events[:-1]),
               f"the first signal is answered: {out[-600:]!r}")
        with open(record, encoding="utf-8") as lines:
            rows = [json.loads(line) for line in lines]
        expect([(row["outcome"], row["final_reply"]) for row in rows]
               == [("updated-without-log", 4242)], f"the record: {rows}")
        expect(phone_status == 0, f"the phone's verdict: exit {phone_status}")
        log(f"     signals {first}, {second}: exit {popen.returncode} {seconds * 1000:.0f} ms after"
            " the second")


def cancel_by_ctrl_c(session, flasher):
    cancel_during_download(session, flasher, signal.SIGINT)


def cancel_by_sigterm(session, flasher):
    cancel_during_download(session, flasher, signal.SIGTERM)


def ctrl_c_after_the_final_reply(session, flasher):
    cancel_after_the_final_reply(session, flasher, signal.SIGINT)


def sigterm_after_the_final_reply(session, flasher):
    cancel_after_the_final_reply(session, flasher, signal.SIGTERM)


def cancel_by_sighup(session, flasher):
    cancel_during_download(session, flasher, signal.SIGHUP)


def cancel_while_waiting_for_the_phone(session, flasher):
    """Before the download nothing is written: the words say the phone is untouched."""
    directory = session.work_directory("cancel waiting")
    phone = session.start_emulator(directory, ["--silent-probes", "1000000"])
    popen = subprocess.Popen(die_with_parent([flasher, "--port", "COM4", "--json"]), cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH})
    try:
        line = popen.stdout.readline().decode()
        while line and '"stage":"connecting"' not in line:
            line = popen.stdout.readline().decode()
        expect('"stage":"connecting"' in line, "the flasher never waited for the phone")
        popen.send_signal(signal.SIGHUP)
        status = popen.wait(timeout=10)
        rest = popen.stdout.read().decode()
    finally:
        if popen.poll() is None:
            popen.kill()
            popen.wait()
    phone.finish()
    outcome = json.loads(rest.splitlines()[-1])
    expect(status == 9 and outcome["outcome"] == "cancelled" and
           outcome["text"] == "Cancelled: nothing was written to the phone", f"the outcome: {rest!r}")


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 400, [
        whole_update_through_a_pipe, whole_update_on_a_terminal_by_device_path, json_stream,
        outcome_rows, cancel_by_ctrl_c, cancel_by_sigterm, ctrl_c_after_the_final_reply,
        sigterm_after_the_final_reply, second_signal_while_the_log_hangs, cancel_by_sighup,
        cancel_while_waiting_for_the_phone]))
