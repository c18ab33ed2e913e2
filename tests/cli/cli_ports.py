#!/usr/bin/env python3
"""q7n4-flash --list-ports, and the update without --port, on a fake machine: a sysfs and
/dev laid out as the kernel and udev lay them out (the test build reads them from the
environment), whose phone cable's /dev entry leads to the phone emulator."""

import os

from cli_harness import (compare_with_image, expect, phone_verdict, run_checks, run_program,
                         run_script)

USB_BUS = "devices/pci0000:00/0000:00:14.0/usb1"
CABLE = {"idVendor": "067b", "idProduct": "2303", "manufacturer": "Prolific Technology Inc.",
         "product": "USB-Serial Controller", "serial": "ABC123"}
# udev's name for the USB port the cable is plugged into: the bench's slot.
SLOT = "pci-0000:00:14.0-usb-0:4:1.0-port0"
ARDUINO = {"idVendor": "2341", "idProduct": "0043", "manufacturer": "Arduino (www.arduino.cc)"}


class FakeMachine:
    def __init__(self, root):
        self.sysfs = os.path.join(root, "sys")
        self.dev = os.path.join(root, "dev")
        os.makedirs(os.path.join(self.sysfs, "class", "tty"))
        os.makedirs(os.path.join(self.dev, "serial", "by-id"))

    def environment(self):
        return {"Q7N4_TEST_SYSFS": self.sysfs, "Q7N4_TEST_DEV": self.dev}

    def add_usb_serial(self, usb_port, name, files, device_target, by_id=None, by_path=None):
        """A ttyUSB port of a USB device; its /dev entry links to `device_target`."""
        usb_device = f"{USB_BUS}/{usb_port}"
        os.makedirs(os.path.join(self.sysfs, usb_device), exist_ok=True)
        for file_name, value in files.items():
            with open(os.path.join(self.sysfs, usb_device, file_name), "w") as file:
                file.write(value + "\n")
        port_device = f"{usb_device}/{usb_port}:1.0/{name}"
        tty_dir = f"{port_device}/tty/{name}"
        os.makedirs(os.path.join(self.sysfs, tty_dir))
        os.symlink("../../../" + name, os.path.join(self.sysfs, tty_dir, "device"))
        os.symlink("../../" + tty_dir, os.path.join(self.sysfs, "class", "tty", name))
        os.symlink(device_target, os.path.join(self.dev, name))
        if by_id:
            os.symlink("../../" + name, os.path.join(self.dev, "serial", "by-id", by_id))
        if by_path:
            os.makedirs(os.path.join(self.dev, "serial", "by-path"), exist_ok=True)
            os.symlink("../../" + name, os.path.join(self.dev, "serial", "by-path", by_path))


def list_ports(session, flasher):
    machine = FakeMachine(session.work_directory("listed machine"))
    machine.add_usb_serial("1-1", "ttyUSB0", CABLE, "/dev/null",
                           by_id="usb-Prolific_Technology_Inc._USB-Serial_Controller_ABC123-if00-port0",
                           by_path=SLOT)
    machine.add_usb_serial("1-2", "ttyUSB1", ARDUINO, "/dev/null")
    run = run_program(session, [flasher, "--list-ports"], machine.dev,
                      environment=machine.environment())
    lines = run.stdout.splitlines()
    expect(run.status == 0 and len(lines) == 2, "two ports listed: " + run.describe())
    cable, other = lines
    for part in (f"{machine.dev}/ttyUSB0", "067b:2303", "Prolific Technology Inc.",
                 "USB-Serial Controller", "ABC123", "[phone cable]",
                 f"{machine.dev}/serial/by-id/usb-Prolific", f"at {machine.dev}/serial/by-path/{SLOT}"):
        expect(part in cable, f"{part!r} in the cable's line: {cable}")
    expect("2341:0043" in other and "[phone cable]" not in other, f"the other port: {other}")

    run = run_program(session, [flasher, "--list-ports", "--json"], machine.dev,
                      environment=machine.environment())
    listed = run.json_events()
    expect(run.status == 0 and [port["device"] for port in listed]
           == [f"{machine.dev}/ttyUSB0", f"{machine.dev}/ttyUSB1"], "as JSON: " + run.describe())
    cable, other = listed
    expect(cable["phone_cable"] is True and cable["usb_vendor"] == "067b"
           and cable["serial"] == "ABC123" and cable["by_id"].startswith(f"{machine.dev}/serial/by-id/")
           and cable["location"] == f"{machine.dev}/serial/by-path/{SLOT}" and other["location"] == ""
           and other["phone_cable"] is False and other["usb_product"] == "0043",
           f"the fields: {listed}")


def update_without_port(session, flasher):
    directory = session.work_directory("one cable")
    phone = session.start_emulator(directory, compare_with_image(directory))
    machine = FakeMachine(os.path.join(directory, "machine"))
    machine.add_usb_serial("1-1", "ttyUSB3", CABLE, os.path.realpath(os.path.join(directory, "COM4")),
                           by_path=SLOT)
    machine.add_usb_serial("1-2", "ttyUSB4", ARDUINO, "/dev/null")
    run = run_program(session, [flasher], directory, environment=machine.environment())
    status, equal = phone_verdict(phone)
    expect(run.status == 0 and status == 0 and equal, "the one cable used: " + run.describe())
    slot = f"{machine.dev}/serial/by-path/{SLOT}"
    expect(f"Port: {machine.dev}/ttyUSB3 (at {slot})" in run.stdout,
           "the cable and its slot named: " + run.stdout)


def slot_in_json(session, flasher):
    """The JSON stream names the port's slot, at the start and in the outcome, for the
    station's line; the port named by --port as well as the cable found."""
    directory = session.work_directory("slot as JSON")
    phone = session.start_emulator(directory, compare_with_image(directory))
    machine = FakeMachine(os.path.join(directory, "machine"))
    machine.add_usb_serial("1-1", "ttyUSB7", CABLE, os.path.realpath(os.path.join(directory, "COM4")),
                           by_path=SLOT)
    run = run_program(session, [flasher, "--json", "--port", f"{machine.dev}/ttyUSB7"], directory,
                      environment=machine.environment())
    status, equal = phone_verdict(phone)
    expect(run.status == 0 and status == 0 and equal, "updated: " + run.describe())
    events = run.json_events()
    slot = f"{machine.dev}/serial/by-path/{SLOT}"
    port_messages = [event for event in events if event.get("text", "").startswith("Port: ")]
    expect(len(port_messages) == 1 and port_messages[0].get("location") == slot,
           f"the port's message: {port_messages}")
    expect(events[-1].get("event") == "outcome" and events[-1].get("location") == slot,
           f"the outcome: {events[-1]}")


def no_single_cable(session, flasher):
    for cables, words in ((0, "no phone cable"), (2, "more than one phone cable")):
        directory = session.work_directory(f"{cables} cables")
        machine = FakeMachine(os.path.join(directory, "machine"))
        machine.add_usb_serial("1-2", "ttyUSB4", ARDUINO, "/dev/null")
        for number in range(cables):
            machine.add_usb_serial(f"1-{5 + number}", f"ttyUSB{5 + number}", CABLE, "/dev/null")
        run = run_program(session, [flasher], directory, environment=machine.environment())
        expect(run.status == 5 and words in run.stdout, f"{cables} cables: " + run.describe())


if __name__ == "__main__":
    run_script(lambda: run_checks(__doc__, 120, [list_ports, update_without_port, slot_in_json,
                                              no_single_cable]))
