"""A small QEMU guest (TCG) with an emulated FTDI adapter on a qemu-xhci bus, driven by the
real usbserial and ftdi_sio modules. The adapter's far end is a pseudo-terminal slave
whose master the phone emulator holds; QMP plugs and pulls the adapter. The guest takes
one command per line on its console (guest_init.sh) and answers with "rig: " lines,
each stamped on arrival here."""

import json
import os
import re
import socket
import subprocess
import time

from harness import Child, Failure, LineLog, die_with_parent

ADAPTER_ID = "ftdi"
CHARDEV_ID = "phone"


class Qmp:
    """QEMU's machine protocol on a unix socket: one command at a time, events kept."""

    def __init__(self, path, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise Failure(f"QEMU's QMP socket {path} did not open")
                time.sleep(0.05)
        self.sock.settimeout(30)
        self.reader = self.sock.makefile("rb")
        self.events = []
        self._message()  # the greeting
        self.execute("qmp_capabilities")

    def _message(self):
        line = self.reader.readline()
        if not line:
            raise Failure("QEMU closed its QMP socket")
        return json.loads(line)

    def execute(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        while True:
            message = self._message()
            if "event" in message:
                self.events.append(message)
            elif "error" in message:
                raise Failure(f"QMP {command}: {message['error'].get('desc')}")
            elif "return" in message:
                return message["return"]

    def await_event(self, name, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["event"] == name:
                    self.events.remove(event)
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"no QMP event {name} within {timeout} s")
            self.sock.settimeout(left)
            try:
                self.events.append(self._message())
            except socket.timeout:
                pass
            finally:
                self.sock.settimeout(30)

    def close(self):
        self.reader.close()
        self.sock.close()


class Guest(Child):
    """The running guest: its console lines, its QMP and its adapter."""

    def __init__(self, kernel, initramfs, work, log_path):
        self.qmp_path = os.path.join(work, ".qmp.sock")
        command = [
            "qemu-system-x86_64", "-accel", "tcg", "-smp", "1", "-m", "256M",
            "-kernel", kernel, "-initrd", initramfs,
            "-append", "console=ttyS0 quiet loglevel=4 panic=-1",
            "-display", "none", "-serial", "stdio", "-monitor", "none", "-no-reboot",
            "-nodefaults", "-qmp", f"unix:{self.qmp_path},server=on,wait=off",
            "-device", "qemu-xhci,id=xhci",
            "-virtfs", "local,path=/usr,mount_tag=usr,security_model=none,readonly=on,id=usr",
            "-virtfs", f"local,path={work},mount_tag=work,security_model=none,id=work",
        ]
        self.log_file = open(log_path, "wb")
        popen = subprocess.Popen(die_with_parent(command), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=self.log_file)
        super().__init__("QEMU", popen)
        self.console = LineLog(popen.stdout, "the guest's console")
        self.qmp = Qmp(self.qmp_path)
        self.plugged = False
        self.chardev = False

    # -- the console -------------------------------------------------------------------
    def send(self, line):
        """Sends one command; the console index from which its answer is to be looked for."""
        start = self.console.count()
        self.popen.stdin.write(line.encode() + b"\n")
        self.popen.stdin.flush()
        return start

    def await_line(self, pattern, timeout, start=0, what=None):
        """The first console line from `start` on that matches; (index, time, match)."""
        regex = re.compile(pattern)
        index, at, text = self.console.wait_for(lambda line: regex.search(line) is not None,
                                                timeout, start, what or repr(pattern))
        return index, at, regex.search(text)

    def ask(self, command, answer, timeout=15):
        """Sends a command and returns the match of its answer line."""
        start = self.send(command)
        return self.await_line(answer, timeout, start)[2]

    def await_ready(self, timeout):
        self.await_line(r"rig: ready", timeout, what="'rig: ready' (the guest's boot)")
        problems = self.console.find_all(re.compile(r"rig: cannot "))
        if problems:
            raise Failure("the guest could not prepare: " + "; ".join(t for _, _, t in problems))

    def ports(self, command):
        """The usb-serial ports the guest has after `command` (wait-port or wait-gone)."""
        match = self.ask(command, r"rig: ports ?(.*?)\r?$")
        return match.group(1).split()

    # -- the adapter -------------------------------------------------------------------
    def attach_far_end(self, pty_slave):
        """The adapter's far end: a serial chardev on the phone emulator's pty slave."""
        self.qmp.execute("chardev-add", id=CHARDEV_ID,
                         backend={"type": "serial", "data": {"device": pty_slave}})
        self.chardev = True

    def detach_far_end(self):
        if self.plugged:
            self.pull()
        if self.chardev:
            self.qmp.execute("chardev-remove", id=CHARDEV_ID)
            self.chardev = False

    def plug(self):
        self.qmp.execute("device_add", driver="usb-serial", chardev=CHARDEV_ID, id=ADAPTER_ID)
        self.plugged = True

    def pull(self):
        """Pulls the adapter; the moment just before the request left."""
        pulled_at = time.monotonic()
        self.qmp.execute("device_del", id=ADAPTER_ID)
        self.qmp.await_event("DEVICE_DELETED")
        self.plugged = False
        return pulled_at

    def power_off(self, timeout=30):
        try:
            self.send("off")
        except OSError:
            pass
        if self.wait(timeout) is None:
            self.stop()
        self.qmp.close()
        self.log_file.close()
