#!/usr/bin/env python3
"""The bench window (test build) driven from the keyboard under Xvfb, over phone emulators
behind a fake machine's phone cables (a sysfs and /dev as the kernel and udev lay them
out, each cable's /dev entry leading to an emulator's port). What the window drew comes
from its trace: every tile as its model holds it for painting, and the totals.

Five sockets at the start: two take phones one after another, one gets a phone of the
wrong region, one has its cable pulled in the middle of a download (its tile greys
"Cable out" and comes back to the same tile in the same socket), one is switched off and
never touched. A cable plugged in while the bench runs gets its tile, started; a phone
stopped in the middle of its download ends "partly written"; closing the window while a
phone is written asks first and then ends it as Ctrl-C would. Then every attempt's
record line, and a label given in the window kept by a second start of the program, with
--start. Last, a firmware file that fails its check is shown refused and starts nothing."""

import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))

from cli_ports import CABLE, FakeMachine  # noqa: E402
from harness import (FIRMWARE_FILE, Failure, Program, Session, command_line,  # noqa: E402
                     die_with_parent, log, overall_time_limit, run_script, sleep_until)

WINDOW_NAME = "Tolvek Q7N4 bench"
QUESTION_NAME = "Phones are being written"
ENGLISH = {"LC_ALL": "C.UTF-8"}
WRONG_REGION = "Q7N4-KRV-HK-Z105-0-V4_10_0"


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Socket:
    """A USB socket of the fake machine with a phone cable in it (or out)."""

    def __init__(self, session, machine, directory, number, emulator_arguments):
        self.session, self.machine, self.directory = session, machine, directory
        self.usb_port = f"1-{number}"
        self.name = f"ttyUSB{number}"
        self.com = f"COM{number + 3}"
        self.by_path = f"pci-0000:00:14.0-usb-0:{number}:1.0-port0"
        self.key = f"{machine.dev}/serial/by-path/{self.by_path}"
        self.emulator_arguments = emulator_arguments
        self.phone = None

    def plug_in(self):
        self.phone = self.session.start_emulator(self.directory, self.emulator_arguments,
                                                 port=self.com)
        # The emulator's own link, not the pseudo-terminal behind it: after a hang-up the
        # emulator makes a new one, and the number of the old goes to another.
        self.machine.add_usb_serial(self.usb_port, self.name, CABLE,
                                    os.path.join(self.directory, self.com), by_path=self.by_path)

    def pull_out(self):
        """The kernel's view of a cable taken out: its tty and /dev entries go."""
        sysfs, dev = self.machine.sysfs, self.machine.dev
        os.unlink(os.path.join(sysfs, "class", "tty", self.name))
        os.unlink(os.path.join(dev, self.name))
        os.unlink(os.path.join(dev, "serial", "by-path", self.by_path))
        usb = os.path.join(sysfs, "devices/pci0000:00/0000:00:14.0/usb1", self.usb_port)
        subprocess.run(["rm", "-rf", usb], check=True)

    def attempts(self):
        return self.phone.events.find_all(re.compile(r"^attempt \d+ ended: "))


class Bench:
    """The window program and its trace."""

    def __init__(self, session, directory, arguments, environment, window_name=WINDOW_NAME):
        stderr = open(os.path.join(directory, "bench.stderr"), "ab")
        popen = subprocess.Popen(die_with_parent([session.program_path, *arguments]),
                                 cwd=directory, env={**session.env, **environment},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
        stderr.close()
        self.program = session.track(Program(session, popen, directory, traced=True))
        self.session = session
        self.trace = self.program.trace
        self.window_name = window_name
        if hasattr(session, "benches"):
            session.benches.append(self)

    def find_window(self, name, timeout=20):
        try:
            out = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                  str(self.program.pid), "--name", name],
                                 env=self.session.env, capture_output=True, timeout=timeout)
            windows = out.stdout.decode().split()
        except subprocess.TimeoutExpired:
            windows = []
        expect(windows, f"no window named {name!r} appeared")
        return windows[0]

    def await_window(self, timeout=30):
        self.trace.wait_for(re.compile(r"^firmware "), timeout, what="the firmware line")
        self.program.window = self.find_window(self.window_name, timeout)

    def keys(self, *keys):
        self.program.keys(*keys)

    def tile_lines(self, key, start=0):
        return [text for _, _, text in self.trace.find_all(
            lambda line: line.startswith(f"tile {key} |"), start)]

    def tile(self, key):
        lines = self.tile_lines(key)
        return lines[-1] if lines else ""

    def await_tile(self, key, pattern, timeout, start=0):
        compiled = re.compile(pattern)
        _, _, text = self.trace.wait_for(
            lambda line: line.startswith(f"tile {key} |") and compiled.search(line), timeout,
            start, what=f"tile {key} matching {pattern!r}")
        return text

    def go_to_tile(self, row):
        """Focus on the tiles, the current tile moved to `row` (first tile 0)."""
        self.keys("alt+a", "Tab")  # the target's box, then the tiles after it
        self.keys("Home", *(["Right"] * row))


def phase(started, text):
    log(f"ok   {text} ({time.monotonic() - started:.1f} s)")


def bench_of_five(session):
    started = time.monotonic()
    directory = session.work_directory("bench")
    machine = FakeMachine(os.path.join(directory, "machine"))
    record = os.path.join(directory, "bench.jsonl")
    environment = {**ENGLISH, **machine.environment(),
                   "Q7N4_FLASH_PROGRAM": session.flasher,
                   "XDG_CONFIG_HOME": os.path.join(directory, "config")}
    sockets = {
        "first": Socket(session, machine, directory, 1, ["--loop"]),
        "second": Socket(session, machine, directory, 2, ["--loop"]),
        "wrong": Socket(session, machine, directory, 3, ["--loop", "--identity", WRONG_REGION]),
        # --loop: a phone that misses the flasher's first probe window under load is
        # still there for the next one.
        "pulled": Socket(session, machine, directory, 4,
                         ["--loop", "--fault", "hang_up@block_piece,block=3,position=10"]),
        "off": Socket(session, machine, directory, 5, ["--loop"]),
    }
    for socket in sockets.values():
        socket.plug_in()

    bench = Bench(session, directory, ["--dir", directory, "--record", record], environment)
    bench.await_window()
    for socket in sockets.values():
        bench.await_tile(socket.key, r"\| Stopped \|", 10)

    # Label the first tile (F2), switch the fifth off, then start all (Alt+S).
    bench.go_to_tile(0)
    bench.keys("F2", "ctrl+a", "A", "minus", "1", "Return")
    bench.await_tile(sockets["first"].key, r"^tile \S+ \| A-1 \|", 5)
    bench.go_to_tile(4)
    bench.keys("alt+f")
    bench.await_tile(sockets["off"].key, r"\| off$", 5)
    started_at = bench.trace.count()
    bench.keys("alt+s")

    # Phones after each other on the first two, the wrong region's failure, the pulled cable.
    for name in ("first", "second"):
        expect(sleep_until(lambda: len(sockets[name].attempts()) >= 2, 30),
               f"two phones updated on {name}: {sockets[name].attempts()}")
        bench.await_tile(sockets[name].key, r"\| [2-9]\d*/0 \| on started$", 10, started_at)
    bench.await_tile(sockets["wrong"].key, r"✘\s.*\| 0/[1-9]", 20, started_at)
    bench.await_tile(sockets["pulled"].key, r"✘\s.*\| \d+/1 \|", 20, started_at)
    # Instant phones one after another would keep two cores busy: these are done, and
    # their cables come out with them.
    for name in ("first", "second", "wrong"):
        sockets[name].phone.finish()
        sockets[name].pull_out()

    phase(started, "phones after each other, wrong region, pulled cable")
    # The pulled cable's socket leaves the machine: "cable out", then back in the same tile.
    sockets["pulled"].phone.finish()
    sockets["pulled"].pull_out()
    bench.await_tile(sockets["pulled"].key, r"Cable out", 5)
    # Its next phones are switched on a moment after each end (100 probes unanswered, about
    # 2 s), as at a bench: the tile shows the phone updated until the next one answers.
    sockets["pulled"].emulator_arguments = ["--loop", "--silent-probes", "100"]
    replugged_at = bench.trace.count()
    sockets["pulled"].plug_in()
    bench.await_tile(sockets["pulled"].key, r"✔\s.*\| [1-9]\d*/[1-9]\d* \| on started$", 20,
                     replugged_at)
    sockets["pulled"].phone.finish()
    sockets["pulled"].pull_out()

    phase(started, "cable out and back in the same tile")
    # A cable plugged in while the bench runs gets a tile of its own, started.
    late = Socket(session, machine, directory, 7, ["--silent-probes", "1000000"])
    late.plug_in()
    bench.await_tile(late.key, r"\| on started$", 5)

    phase(started, "a late cable's tile")
    # The switched-off slot's phone was never touched.
    opened = sockets["off"].phone.events.find_all(re.compile(r"host opened the port"))
    expect(not opened and "started" not in bench.tile(sockets["off"].key),
           f"the switched-off slot: {bench.tile(sockets['off'].key)}; its phone saw "
           f"{sockets['off'].phone.events.snapshot()}")

    # Stop in the middle of a download (Enter on a started tile): the phone ends partly
    # written, the tile stops.
    # Its phone is paced at the line's rate: its download lasts long enough to be stopped.
    slow = Socket(session, machine, directory, 6, ["--loop", "--pace-baud", "line"])
    sockets["slow"] = slow
    writing_at = bench.trace.count()
    slow.plug_in()
    bench.await_tile(slow.key, r"\| Writing [1-9]\d* % \|", 20, writing_at)
    bench.go_to_tile(6)
    stop_at = bench.trace.count()
    bench.keys("Return")
    bench.await_tile(slow.key, r"✘\sCancelled: .*partly written.*\| 0/1 \| on$", 10, stop_at)
    expect(slow.phone.events.wait_for(re.compile(r"^attempt 1 ended: "), 5),
           "the stopped phone's attempt ended")

    phase(started, "stopped while writing")
    # Started again, its next phone is written when the window is closed: the question,
    # "y", and the phone ends as Ctrl-C would end it.
    restart_at = bench.trace.count()
    bench.keys("Return")
    bench.await_tile(slow.key, r"\| Writing [1-9]\d* % \|", 20, restart_at)
    bench.keys("alt+F4")
    question = bench.find_window(QUESTION_NAME)
    expect(bench.program.alive(), "the window asked before it closed")
    bench.session.focus(question)
    bench.session.xdotool("key", "--clearmodifiers", "y")
    status = bench.program.wait(20)
    expect(status == 0, f"the bench ended with {status}")
    expect(slow.phone.events.wait_for(re.compile(r"^attempt 2 ended: "), 5),
           "the phone written at the close ended its attempt")

    phase(started, "closed while writing, after the question")
    # The record: a line per attempt, with the slot's label and location and the firmware.
    with open(record, encoding="utf-8") as lines:
        rows = [json.loads(line) for line in lines if line.strip()]
    by_location = {}
    for row in rows:
        by_location.setdefault(row.get("location"), []).append(row)
    firmware_sha = bench.trace.find_all(re.compile(r"^firmware "))[0][2].split()[3]
    expect(all(row.get("firmware") == FIRMWARE_FILE and row.get("firmware_sha256") == firmware_sha
               for row in rows), f"the firmware in every line: {rows}")
    first = by_location.get(sockets["first"].key, [])
    expect(len(first) >= 2 and all(row.get("label") == "A-1" for row in first)
           and all(row["outcome"] == "success" for row in first[:-1]),
           f"the first slot's lines: {first}")
    wrong = by_location.get(sockets["wrong"].key, [])
    expect(wrong and wrong[0]["outcome"] == "wrong-region", f"the wrong region: {wrong}")
    pulled = by_location.get(sockets["pulled"].key, [])
    expect(pulled and pulled[0]["outcome"] == "download-failed", f"the pulled cable: {pulled}")
    slow_rows = by_location.get(slow.key, [])
    expect(len(slow_rows) == 2 and all(row["outcome"] == "cancelled" and row["bytes_sent"] > 0
                                       for row in slow_rows), f"the stopped phones: {slow_rows}")
    expect(sockets["off"].key not in by_location, "no line for the switched-off slot")

    phase(started, "the record's lines")
    # A second start of the program, the first socket's cable back in: the label is kept
    # with its socket, and the switched-off socket stays off.
    sockets["first"].emulator_arguments = ["--silent-probes", "1000000"]
    sockets["first"].plug_in()
    # With --start every tile is started as the window opens, but the switched-off one.
    again = Bench(session, directory, ["--dir", directory, "--record", record, "--start"],
                  environment)
    again.await_window()
    again.await_tile(sockets["first"].key, r"^tile \S+ \| A-1 \|.* on started$", 10)
    again.await_tile(sockets["off"].key, r"\| off$", 10)
    again.program.stop()
    phase(started, "the label and the switched-off slot kept across a restart")


def refused_firmware(session):
    """A firmware file that fails its check is shown refused, and --start starts nothing."""
    directory = session.work_directory("refused firmware")
    with open(os.path.join(directory, FIRMWARE_FILE), "r+b") as firmware:
        firmware.seek(4096)
        byte = firmware.read(1)
        firmware.seek(4096)
        firmware.write(bytes([byte[0] ^ 0xFF]))
    environment = {**ENGLISH, "Q7N4_FLASH_PROGRAM": session.flasher,
                   "XDG_CONFIG_HOME": os.path.join(directory, "config")}
    bench = Bench(session, directory, ["--dir", directory, "--start", "COM4"], environment)
    bench.await_window()
    bench.trace.wait_for(re.compile(r"^firmware \S+ \d+ [0-9a-f]{64} refused$"), 5,
                         what="the firmware refused")
    bench.await_tile("COM4", r"\| on$", 5)
    time.sleep(1.5)  # a start would show within a redraw
    bench.keys("alt+s")
    time.sleep(1.0)
    expect(not bench.trace.find_all(lambda line: line.startswith("tile COM4") and "started" in line),
           f"a tile started on a refused firmware file: {bench.tile('COM4')}")
    bench.program.stop()


def main():
    parser = command_line(__doc__)
    parser.add_argument("--flasher", required=True, help="the flasher's test build")
    arguments = parser.parse_args()
    overall_time_limit(150)
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 keep=arguments.keep) as session:
        session.flasher = os.path.abspath(arguments.flasher)
        session.benches = []
        session.started = time.monotonic()
        try:
            bench_of_five(session)
            refused_firmware(session)
            log("ok   a refused firmware file starts nothing")
        except Failure:
            # What the window drew helps to see why: the last lines here, all of them in
            # the scratch directory, which is kept.
            for number, bench in enumerate(session.benches, 1):
                lines = [f"{at - session.started:6.2f}: {line}" for at, line in bench.trace.snapshot()]
                with open(os.path.join(session.root, f"trace-{number}.txt"), "w") as saved:
                    saved.write("\n".join(lines) + "\n")
                for line in lines[-20:]:
                    log(f"     trace {line}")
            raise
    return 0


if __name__ == "__main__":
    run_script(main)
