#!/usr/bin/env python3
"""q7n4-flash: why a port cannot be used, said before the phone is asked for; the port
kept through the attempt against a second program; a log line that cannot be written
reported beside the updated phone; only a regular firmware file read."""

import json
import re
import os
import shutil
import subprocess
import time

from cli_harness import (ENGLISH, FIRMWARE_FILE, Failure, LOG_FILE, PortHolder, check_rows,
                        compare_with_image, die_with_parent, expect, log, log_lines, phone_verdict,
                        run_checks, run_on_terminal, run_program, run_script)

TURN_ON = "Please Turn on Phone."
NOBODY = 65534


def unprivileged(session, flasher):
    """The command prefix that runs a program as an unprivileged user, or (None, why)."""
    if os.geteuid() != 0:
        return [], None
    if shutil.which("setpriv") is None:
        return None, "setpriv is not installed"
    prefix = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups"]
    probe = subprocess.run([*prefix, flasher, "--version"], capture_output=True)
    if probe.returncode != 0:
        return None, f"the flasher cannot run as user {NOBODY}: {probe.stderr.decode().strip()}"
    return prefix, None


def open_to_everyone(session, directory):
    os.chmod(session.root, 0o711)
    os.chmod(directory, 0o777)
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            os.chmod(path, 0o644)


def a_regular_file(directory):
    path = os.path.join(directory, "not-a-port")
    with open(path, "w") as file:
        file.write("x")
    return path, None


def a_missing_device(directory):
    return os.path.join(directory, "ttyUSB9"), None


def a_terminal_of_root(directory):
    """A pseudo-terminal only root may open (0600): permission denied for anyone else."""
    controller, terminal = os.openpty()
    path = os.ttyname(terminal)
    os.chmod(path, 0o600)
    return path, (controller, terminal)


# name, the port (a function of the directory), whether it runs unprivileged, the JSON
# reason, the words that open the outcome
PORT_PROBLEMS = [
    ("missing device", a_missing_device, False, "no-such-device", "No such device: "),
    ("a regular file", a_regular_file, False, "not-a-serial-port", "Not a serial port: "),
    ("permission denied", a_terminal_of_root, True, "permission-denied", "Permission denied: "),
]


def port_problems_before_the_phone_is_asked_for(session, flasher):
    def check(row):
        name, make_port, as_nobody, reason, words = row
        directory = session.work_directory(name)
        prefix = []
        if as_nobody:
            prefix, why_not = unprivileged(session, flasher)
            if prefix is None:
                log(f"skip {name}: {why_not}")
                return None
            open_to_everyone(session, directory)
        device, keep = make_port(directory)
        try:
            shown = run_on_terminal(session, [*prefix, flasher, "--port", device], directory)
            json_run = run_program(session, [*prefix, flasher, "--json", "--port", device],
                                   directory)
        finally:
            for descriptor in keep or ():
                os.close(descriptor)
        problems = []
        last = (shown.stdout.rstrip().splitlines() or [""])[-1]
        if shown.status != 5 or not last.startswith(words + device) or "connect-failed" not in last:
            problems.append(f"on the terminal: {shown.describe()}")
        if TURN_ON in shown.stdout:
            problems.append("the phone was asked for first")
        outcome = json_run.json_events()[-1]
        if json_run.status != 5 or outcome.get("reason") != reason or device not in outcome["text"]:
            problems.append(f"the JSON outcome: {outcome}")
        return name, f"{name}: {last}", problems, ""

    check_rows(PORT_PROBLEMS, check)


def port_held_by_another_program(session, flasher):
    directory = session.work_directory("held")
    controller, terminal = os.openpty()
    device = os.ttyname(terminal)
    holder = PortHolder(session, device)
    os.close(terminal)  # the holder alone has it open now
    try:
        run = run_on_terminal(session, [flasher, "--port", device], directory)
    finally:
        holder.release()
        os.close(controller)
    last = (run.stdout.rstrip().splitlines() or [""])[-1]
    expect(run.status == 5 and last.startswith(f"Port in use: {device}") and
           TURN_ON not in run.stdout, "a port held elsewhere: " + run.describe())
    expect(f"held by process {holder.popen.pid} (python3)" in last, "the holder named: " + last)
    log(f"     {last}")


def second_program_during_the_pause(session, flasher):
    """A second q7n4-flash started while the first has closed the boot ROM's line and not
    yet opened the boot loader's: it must find the port taken, and the first must end
    its update."""
    directory = session.work_directory("race")
    lock_directory = os.path.join(directory, "lock")
    os.mkdir(lock_directory)
    environment = {"Q7N4_TEST_LOCK_DIR": lock_directory}
    phone = session.start_emulator(directory, compare_with_image(directory))
    first = subprocess.Popen(die_with_parent([flasher, "--json", "--port", "COM4"]), cwd=directory,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env={**session.env, **ENGLISH, **environment})
    try:
        # The boot loader taken, then the line closed: the pause has begun.
        taken = phone.events.wait_for(re.compile(r"^boot loader taken"), 30)[0]
        phone.events.wait_for("host closed the port", 10, start=taken)
        second = run_program(session, [flasher, "--json", "--port", "COM4"], directory, environment)
        reopened = phone.events.find_all("host opened the port", start=taken)
        first_output, first_errors = first.communicate(timeout=120)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    status, equal = phone_verdict(phone)
    outcome = second.json_events()[-1]
    expect(second.status == 5 and outcome.get("reason") == "port-in-use" and
           f"held by process {first.pid} " in outcome["text"], "the second: " + second.describe())
    last = json.loads(first_output.decode().splitlines()[-1])
    expect(first.returncode == 0 and last["outcome"] == "success" and status == 0 and equal,
           f"the first: exit {first.returncode}, {last}, the phone: {status} {equal}")
    expect(not os.listdir(lock_directory), f"lock files left: {os.listdir(lock_directory)}")
    log(f"     the second ({'within' if not reopened else 'after'} the pause): {outcome['text']}")


def stale_lock_file_is_taken_over(session, flasher):
    directory = session.work_directory("stale lock")
    lock_directory = os.path.join(directory, "lock")
    os.mkdir(lock_directory)
    phone = session.start_emulator(directory, compare_with_image(directory))
    device = os.path.realpath(os.path.join(directory, "COM4"))
    lock_file = os.path.join(lock_directory, "LCK.." + device[len("/dev/"):].replace("/", "_"))
    dead = subprocess.Popen(["true"])
    dead.wait()
    with open(lock_file, "w") as file:
        file.write(f"{dead.pid:10d}\n")
    run = run_program(session, [flasher, "--port", "COM4"], directory,
                      {"Q7N4_TEST_LOCK_DIR": lock_directory})
    status, equal = phone_verdict(phone)
    expect(run.status == 0 and equal, "a lock file of a dead program: " + run.describe())
    expect(not os.path.exists(lock_file), "the lock file is removed at the end")


def log_to_full_disk(directory):
    os.symlink("/dev/full", os.path.join(directory, LOG_FILE))


def log_is_a_folder(directory):
    os.mkdir(os.path.join(directory, LOG_FILE))


def read_only_folder(directory):
    os.chmod(directory, 0o555)


# name, preparation, runs unprivileged, the system's words
LOG_FAILURES = [
    ("a full disk", log_to_full_disk, False, "No space left on device"),
    ("a folder in its place", log_is_a_folder, False, "Is a directory"),
    ("a read-only folder", read_only_folder, True, "Permission denied"),
]


def log_line_that_cannot_be_written(session, flasher):
    def check(row):
        (name, prepare, as_nobody, system_words), form = row
        directory = session.work_directory(f"log {name} {form}")
        prefix = []
        if as_nobody:
            prefix, why_not = unprivileged(session, flasher)
            if prefix is None:
                log(f"skip {name}, {form}: {why_not}")
                return None
            open_to_everyone(session, directory)
        phone = session.start_emulator(directory, compare_with_image(directory))
        if as_nobody:
            os.chmod(os.path.realpath(os.path.join(directory, "COM4")), 0o666)
        prepare(directory)
        arguments = ["--json"] if form == "json" else []
        run = run_program(session, [*prefix, flasher, *arguments, "--port", "COM4"], directory)
        status, equal = phone_verdict(phone)
        os.chmod(directory, 0o755)
        problems = []
        if run.status != 10 or not (status == 0 and equal):
            problems.append(f"exit {run.status}, the phone {status} {equal}")
        if form == "json":
            outcome = run.json_events()[-1]
            if outcome.get("log_written") is not False or outcome["exit_status"] != 10 or \
                    "final_reply" not in outcome or system_words not in outcome["text"]:
                problems.append(f"the outcome: {outcome}")
        else:
            last = run.stdout.rstrip().splitlines()[-1]
            if not last.startswith("Update Success, but its line could not be written to "
                                   f"program.log ({system_words})"):
                problems.append(f"the last line: {last}")
        return f"{name} {form}", f"{name}, {form}: exit {run.status}", problems, run.describe()

    check_rows([(row, form) for row in LOG_FAILURES for form in ("plain", "json")], check)


def firmware_file_of_another_kind(session, flasher):
    def pipe(path):
        os.mkfifo(path)

    def endless_device(path):
        os.symlink("/dev/zero", path)

    failures = []
    for name, make, kind_words in (("a named pipe", pipe, "a named pipe"),
                                   ("a link to /dev/zero", endless_device, "a device")):
        directory = session.work_directory(name)
        path = os.path.join(directory, FIRMWARE_FILE)
        os.remove(path)
        make(path)
        run = run_program(session, [flasher, "--port", "COM4"], directory, timeout=30)
        last = (run.stdout.rstrip().splitlines() or [""])[-1]
        refusal = f"{FIRMWARE_FILE} is no regular file but {kind_words}"
        if run.status != 3 or not last.startswith(refusal):
            failures.append(f"{name}: {run.describe()}")
        log(f"     {name}: exit {run.status} after {run.seconds:.1f} s: {last}")
    if failures:
        raise Failure("\n".join(failures))


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 400, [
        port_problems_before_the_phone_is_asked_for, port_held_by_another_program,
        second_program_during_the_pause, stale_lock_file_is_taken_over,
        log_line_that_cannot_be_written, firmware_file_of_another_kind]))
