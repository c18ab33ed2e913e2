#!/usr/bin/env python3
"""The window on a machine with the phone's cable (USB 067b:2303) plugged in: a sysfs and
/dev laid out as the kernel and udev lay them out (the test build reads them from the
environment, Q7N4_TEST_SYSFS and Q7N4_TEST_DEV), whose cable leads to the phone emulator's
terminal, and in the work folder the link COM7 to that terminal, no COM4. The window
selects COM7 by itself: Enter updates the phone ("更新完成", the phone's "flash equals
image").
"""

import os
import re

from harness import (FIRMWARE_FILE, Failure, Session, command_line, log, overall_time_limit,
                     run_script)

USB_DEVICE = "devices/pci0000:00/0000:00:14.0/usb1/1-4"


def fake_machine(root, name, target):
    """A sysfs and /dev with one USB serial port NAME of a PL2303, its /dev entry leading
    to TARGET; the environment that names them."""
    sysfs, dev = os.path.join(root, "sys"), os.path.join(root, "dev")
    os.makedirs(os.path.join(sysfs, "class", "tty"))
    os.makedirs(dev)
    os.makedirs(os.path.join(sysfs, USB_DEVICE))
    for attribute, value in (("idVendor", "067b"), ("idProduct", "2303")):
        with open(os.path.join(sysfs, USB_DEVICE, attribute), "w") as stream:
            stream.write(value + "\n")
    tty_dir = f"{USB_DEVICE}/1-4:1.0/{name}/tty/{name}"
    os.makedirs(os.path.join(sysfs, tty_dir))
    os.symlink("../../../" + name, os.path.join(sysfs, tty_dir, "device"))
    os.symlink("../../" + tty_dir, os.path.join(sysfs, "class", "tty", name))
    os.symlink(target, os.path.join(dev, name))
    return {"Q7N4_TEST_SYSFS": sysfs, "Q7N4_TEST_DEV": dev}


def main():
    parser = command_line(__doc__)
    arguments = parser.parse_args()
    overall_time_limit(120)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 arguments.keep) as session:
        directory = session.work_directory("cable on COM7")
        emulator = session.start_emulator(
            directory, ["--compare", os.path.join(directory, FIRMWARE_FILE)], port="COM7")
        machine = fake_machine(os.path.join(session.root, "machine"), "ttyUSB0",
                               os.path.realpath(os.path.join(directory, "COM7")))
        program = session.start_program(directory, environment=machine)
        program.await_window()
        attempt = program.attempt(["Return"], 60)
        if attempt.status != "更新完成" or attempt.bar != 100:
            raise Failure(f"the update on COM7: {attempt.statuses}, bar {attempt.bar}")
        status, summary, violations = emulator.finish()
        if status != 0 or violations or \
                not emulator.events.find_all(re.compile(r"^flash equals image")):
            raise Failure(f"the phone's verdict: {summary} (status {status}), {violations}")
        log(f"ok   the link COM7 to the one cable selected: Enter updated the phone "
            f"({attempt.seconds:.1f} s)")
    return 0


if __name__ == "__main__":
    run_script(main)
