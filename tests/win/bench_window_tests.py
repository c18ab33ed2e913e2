#!/usr/bin/env python3
"""The bench window (q7n4-bench.exe) under Wine on a display of its own, driven from the
keyboard, against phone emulators on COM ports that the prefix's device database lists
as phone cables (each with a socket's location), as a Windows bench shows them. What the
window shows is read from its controls by bench_probe.exe; the record file is read back.

First run (Traditional Chinese): four cables get four tiles; F2 labels a tile, the
context menu switches another off; closing with nothing written asks nothing.
Second run (English, --start --record FILE), the same four sockets:
  - the label and the switched-off slot are kept across the restart;
  - two slots update phone after phone; a wrong-region phone fails its tile in red;
  - the switched-off slot's phone is never touched;
  - a cable plugged in while running gets its tile; Enter on that tile while its phone
    is written stops it (partly written);
  - a cable pulled during a download fails its phone, its tile goes "cable out", and it
    comes back to the same tile in the same socket;
  - asked whether the session may end: no while phones are written;
  - closing while phones are written asks first, then ends each as Ctrl-C would;
  - the record holds a line per phone with label, location, port, firmware and hash.
"""

import csv
import glob
import hashlib
import os
import re
import subprocess
import time

from wine_session import WineSession, wine_command_line  # first: makes harness importable

from harness import (FIRMWARE_FILE, Child, Failure, LineLog, die_with_parent,  # noqa: E402
                     log, overall_time_limit, run_script, sleep_until)

# Ports at high numbers: Wine maps COM1, COM2, ... from the machine's own devices.
SOCKETS = {  # port: the socket's location as Windows gives it
    "COM21": "Port_#0001.Hub_#0007", "COM22": "Port_#0002.Hub_#0007",
    "COM23": "Port_#0003.Hub_#0007", "COM24": "Port_#0004.Hub_#0007",
    "COM25": "Port_#0001.Hub_#0008", "COM26": "Port_#0002.Hub_#0008",
}
HARDWARE_ID = "USB\\VID_067B&PID_2303&REV_0300"
LINE_RATE = ["--pace-baud", "line", "--reply-latency", "4"]
# Every phone here takes --loop: a flasher that waits for its port opens it to look, which
# a phone that ends after one attempt would take for its attempt, and go.
WRONG_REGION = ["--identity", "Q7N4-KRV-US-Z105-0-V4_10_0"]
ENGLISH = {"LC_ALL": "C.UTF-8", "LANG": "C.UTF-8"}
CHINESE = {"LC_ALL": "zh_TW.UTF-8", "LANG": "zh_TW.UTF-8"}
ID_TILE_FIRST = 1000  # BenchControlIds.h
ID_STOP_ALL = 202
ID_KEEP_WRITING = 217


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class BenchView:
    """What the window shows now, replayed from the probe's lines (all of them are kept
    in the scratch directory's bench-probe-N.log when the check fails)."""

    def __init__(self, probe_log, keep_as):
        self.log = probe_log
        self.keep_as = keep_as

    def now(self):
        shown = {}
        for _, text in self.log.snapshot():
            name, _, value = text.partition(" ")
            if name == "tile":
                index, _, value = value.partition(" ")
                name = f"tile {index}"
            shown[name] = value
        return shown

    def tiles(self):
        shown = self.now()
        tiles = []
        while f"tile {len(tiles)}" in shown:
            label, port, state, detail, counts = (shown[f"tile {len(tiles)}"].split("\t") +
                                                  [""] * 5)[:5]
            tiles.append({"label": label, "port": port, "state": state, "detail": detail,
                          "counts": counts})
        return tiles

    def tile_of(self, port):
        for index, tile in enumerate(self.tiles()):
            if tile["port"] == port:
                return index, tile
        return None, None

    def await_that(self, condition, timeout, what):
        if not sleep_until(lambda: condition(self), timeout, 0.05):
            with open(self.keep_as, "w", encoding="utf-8") as kept:
                kept.writelines(f"{at:.3f} {text}\n" for at, text in self.log.snapshot())
            recent = [text for _, text in self.log.snapshot()[-30:]]
            raise Failure(f"no {what} within {timeout} s: " + "\n  ".join(
                f"{name}: {value}" for name, value in sorted(self.now().items())) +
                "\nthe last changes:\n  " + "\n  ".join(recent))


def counts_of(tile):
    numbers = [int(n) for n in re.findall(r"\d+", tile["counts"])]
    return tuple(numbers[:2]) if len(numbers) >= 2 else (0, 0)


class Rig:
    """The prefix's phone cables: a fake USB adapter in the device database and a COM
    link to an emulator's terminal, per socket."""

    def __init__(self, session, fake_device):
        self.session = session
        self.fake_device = os.path.abspath(fake_device)
        self.registered = set()

    def instance(self, port):
        return f"USB\\VID_067B&PID_2303\\BENCH{port}"

    def link(self, port):
        return os.path.join(self.session.prefix, "dosdevices", port.lower())

    def plug(self, directory, port, arguments):
        """A phone behind a cable in SOCKETS[port]: its emulator, link and device."""
        emulator = self.session.start_emulator(directory, arguments, port=port)
        # The device first: a COM name the device database lacks is opened by the port
        # listing each second to see whether it answers (Wine lists no mapped port).
        if port not in self.registered:
            self.wine(self.fake_device, "add", self.instance(port), HARDWARE_ID, port,
                      SOCKETS[port])
            self.registered.add(port)
        if os.path.lexists(self.link(port)):
            os.remove(self.link(port))
        os.symlink(os.path.join(directory, port), self.link(port))
        return emulator

    def pull(self, port):
        if port in self.registered:
            self.wine(self.fake_device, "remove", self.instance(port))
            self.registered.discard(port)
        if os.path.lexists(self.link(port)):
            os.remove(self.link(port))

    def pull_all(self):
        for port in list(self.registered) + list(SOCKETS):
            self.pull(port)

    def wine(self, *command):
        done = subprocess.run(["wine", *command], env=self.session.env, capture_output=True,
                              timeout=60, check=False)
        if done.returncode != 0:
            raise Failure(f"{' '.join(command)}: {done.stderr.decode(errors='replace')}")


class Bench:
    """q7n4-bench.exe and its probe."""

    runs = 0

    def __init__(self, session, program, probe, directory, arguments, environment):
        self.session = session
        env = {**session.env, **environment}
        self.probe = session.track(Child("probe", subprocess.Popen(
            die_with_parent(["wine", probe, "watch", "50"]), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)))
        Bench.runs += 1
        self.view = BenchView(LineLog(self.probe.popen.stdout, "the bench probe"),
                              os.path.join(session.root, f"bench-probe-{Bench.runs}.log"))
        self.program = session.track(Child("bench", subprocess.Popen(
            die_with_parent(["wine", program, *arguments]), cwd=directory, env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)))
        self.view.log.wait_for("window", 60, what="the bench window")
        self.window = session.find_window("Q7N4", pid=self.program.pid, timeout=30)

    def keys(self, *keys):
        self.session.focus(self.window)
        self.session.xdotool("key", "--clearmodifiers", "--delay", "60", *keys)

    def type(self, text):
        self.session.focus(self.window)
        self.session.xdotool("type", "--delay", "40", text)

    def focus_tile(self, index):
        self.focus_control(ID_TILE_FIRST + index)

    def focus_control(self, control_id):
        """Tab until the keyboard focus is on the control."""
        wanted = str(control_id)
        for _ in range(20):
            if self.view.now().get("focus") == wanted:
                return
            self.keys("Tab")
            time.sleep(0.15)
        raise Failure(f"Tab never reached {wanted}: focus {self.view.now().get('focus')}")

    def ended(self, timeout):
        status = self.program.wait(timeout)
        self.probe.wait(5)
        return status


def first_run(session, rig, arguments):
    """Chinese texts; four tiles; a label by F2 and a slot switched off by its menu."""
    directory = session.work_directory("first run")
    phones = {port: rig.plug(directory, port, ["--loop"]) for port in list(SOCKETS)[:4]}
    bench = Bench(session, arguments.program, arguments.probe, directory, [], CHINESE)
    view = bench.view
    view.await_that(lambda v: len(v.tiles()) == 4, 15, "four tiles")
    ports = [tile["port"] for tile in view.tiles()]
    if sorted(ports) != sorted(phones):
        raise Failure(f"the tiles' ports {ports}")
    texts = {line.split(" ", 2)[1]: line.split(" ", 2)[2]
             for line in session.probe_once("describe") if line.startswith("text ")}
    if not texts.get("startall", "").startswith("全部開始"):
        raise Failure(f"the buttons are not in Chinese: {texts}")
    index, _ = view.tile_of("COM21")
    bench.focus_tile(index)
    bench.keys("F2")
    bench.type("A-1")
    bench.keys("Return")
    view.await_that(lambda v: v.tile_of("COM21")[1]["label"] == "A-1", 5, "the label A-1")
    index, _ = view.tile_of("COM24")
    bench.focus_tile(index)
    bench.keys("shift+F10", "f")  # "關閉此插槽(&F)"
    view.await_that(lambda v: v.tile_of("COM24")[1]["state"] == "已關閉", 5,
                    "COM24 switched off")
    bench.keys("alt+F4")
    if bench.ended(10) is None:
        raise Failure("the idle window did not close on Alt+F4")
    for port, phone in phones.items():
        phone.finish()
    log("ok   first run: four tiles, texts in Chinese, A-1 labelled, COM24 switched off")


def tile_state(port, *states):
    """A condition: the tile of PORT shows one of STATES (the start of its state words)."""
    def condition(view):
        _, tile = view.tile_of(port)
        return tile is not None and tile["state"].startswith(states)
    return condition


def second_run(session, rig, arguments):
    phones = {}
    try:
        run_second(session, rig, arguments, phones)
    except Failure:
        for port, phone in phones.items():  # what each phone saw, for the failure's reader
            with open(os.path.join(session.root, f"emulator-{port}.log"), "w") as kept:
                kept.writelines(f"{at:.3f} {text}\n" for at, text in phone.events.snapshot())
        raise


def run_second(session, rig, arguments, phones):
    """English, --start, a record: phones after each other, wrong region, switched off
    left alone, a cable plugged in, stopped, pulled and back, the session held, closing
    asked, the record's lines."""
    directory = session.work_directory("second run")
    record = os.path.join(directory, "records.csv")
    phones.update({"COM21": rig.plug(directory, "COM21", ["--loop"]),
                   "COM22": rig.plug(directory, "COM22", ["--loop"]),
                   "COM23": rig.plug(directory, "COM23", ["--loop", *WRONG_REGION]),
                   "COM24": rig.plug(directory, "COM24", ["--loop"])})
    bench = Bench(session, arguments.program, arguments.probe, directory,
                  ["--start", "--record", windows_path(record)], ENGLISH)
    view = bench.view
    view.await_that(lambda v: len(v.tiles()) == 4, 15, "four tiles")
    if view.tile_of("COM21")[1]["label"] != "A-1":
        raise Failure(f"the label is not kept: {view.tiles()}")
    started = time.monotonic()
    view.await_that(lambda v: counts_of(v.tile_of("COM21")[1])[0] >= 2 and
                    counts_of(v.tile_of("COM22")[1])[0] >= 2 and
                    counts_of(v.tile_of("COM23")[1])[1] >= 1, 60,
                    "two phones updated on COM21 and COM22, a wrong-region phone on COM23")
    wrong = view.tile_of("COM23")[1]
    if "Wrong region" not in wrong["detail"] or counts_of(wrong)[0] != 0:
        raise Failure(f"COM23's tile: {wrong}")
    off = view.tile_of("COM24")[1]
    if off["state"] != "Switched off" or counts_of(off) != (0, 0):
        raise Failure(f"COM24's tile: {off}")
    log(f"ok   second run: A-1 kept, phones after each other and a wrong region in "
        f"{time.monotonic() - started:.1f} s")

    # Stop all, from the keyboard: the looping phones rest (no phone is left half done:
    # each tile ends as Ctrl-C would end its phone).
    bench.focus_control(ID_STOP_ALL)
    bench.keys("space")
    view.await_that(lambda v: all(tile["state"] in ("Stopped", "Switched off")
                                  for tile in v.tiles()), 20, "every tile stopped")

    # A cable plugged in: a tile of its own, stopped. Enter starts it, and stops its
    # phone while it is written; the session's end is refused meanwhile.
    phones["COM25"] = rig.plug(directory, "COM25", ["--loop", *LINE_RATE])
    view.await_that(tile_state("COM25", "Stopped"), 10, "COM25's tile, stopped")
    bench.focus_tile(view.tile_of("COM25")[0])
    bench.keys("Return")
    view.await_that(tile_state("COM25", "Writing"), 30, "COM25 writing")
    answer = session_end_answer(session)
    if answer != "0":
        raise Failure(f"WM_QUERYENDSESSION answered {answer} while a phone was written")
    bench.keys("Return")
    view.await_that(lambda v: counts_of(v.tile_of("COM25")[1])[1] == 1 and
                    v.tile_of("COM25")[1]["state"] == "Stopped", 15,
                    "COM25's phone stopped and counted failed")
    stopped = view.tile_of("COM25")[1]
    if "partly written" not in stopped["detail"]:
        raise Failure(f"COM25 after the stop: {stopped}")
    log("ok   a cable plugged in got its tile; Enter started it, and stopped its phone while "
        "written (the session's end refused meanwhile)")

    # A cable pulled during a download: the phone fails, the tile goes grey, and the
    # cable back in the same socket comes back to the same tile.
    phones["COM26"] = rig.plug(directory, "COM26",
                               ["--loop", *LINE_RATE, "--fault",
                                "hang_up@block_piece,block=0,position=100"])
    view.await_that(tile_state("COM26", "Stopped"), 10, "COM26's tile")
    index, _ = view.tile_of("COM26")
    bench.focus_tile(index)
    bench.keys("Return")
    view.await_that(lambda v: counts_of(v.tile_of("COM26")[1])[1] == 1, 30,
                    "COM26's phone failed by the hang-up")
    pulled = view.tile_of("COM26")[1]
    if "pulled" not in pulled["detail"] or "partly written" not in pulled["detail"]:
        raise Failure(f"COM26 after the hang-up: {pulled}")
    phones["COM26 pulled"] = phones.pop("COM26")
    phones["COM26 pulled"].finish()
    rig.pull("COM26")
    view.await_that(tile_state("COM26", "Cable out"), 10, "COM26's tile greyed, cable out")
    count = len(view.tiles())
    # The next phone is switched on a moment after the cable is back (100 probes
    # unanswered, about 2 s), as at a bench: the tile waits for it first.
    phones["COM26"] = rig.plug(directory, "COM26", ["--loop", "--silent-probes", "100", *LINE_RATE])
    view.await_that(tile_state("COM26", "Stopped", "Waiting"), 10, "COM26 back")
    if len(view.tiles()) != count or view.tile_of("COM26")[0] != index:
        raise Failure(f"COM26 came back elsewhere: {view.tiles()}")
    if view.tile_of("COM26")[1]["state"] == "Stopped":
        bench.focus_tile(index)
        bench.keys("Return")
    log("ok   a cable pulled mid-download: failed, cable out, back in the same tile")

    # Closing while a phone is written asks first; yes ends each phone as Ctrl-C would.
    view.await_that(lambda v: re.match(r"Writing [1-9]", v.tile_of("COM26")[1]["state"]), 30,
                    "COM26 writing again")
    if arguments.screenshot:  # tiles updated, failed, switched off, stopped and writing
        time.sleep(0.5)  # the next redraw
        session.screenshot(arguments.screenshot)
    bench.keys("alt+F4")
    view.log.wait_for(re.compile(r"^question Phones are being written"), 10,
                      what="the question before closing")
    if view.now().get("focus") != str(ID_KEEP_WRITING) or not view.tiles():
        raise Failure(f"the question's focus: {view.now().get('focus')}")
    bench.keys("shift+Tab", "space")  # "Stop and close"
    status = bench.ended(20)
    if status != 0:
        raise Failure(f"the window ended with {status}")
    emulators = {port: phone.finish() for port, phone in phones.items()}
    if "probes 0 " not in (emulators["COM24"][1] or ""):
        raise Failure(f"the switched-off slot's phone was touched: {emulators['COM24']}")
    for port in {phone.port for phone in phones.values()}:
        session.await_released(os.path.realpath(os.path.join(directory, port)))
    check_record(record, directory)
    log("ok   closing asked first; every phone ended and recorded; every port released")


def session_end_answer(session):
    lines = session.probe_once("endsession")
    return lines[-1].split()[-1] if lines else "(nothing)"


def check_record(record, directory):
    with open(os.path.join(directory, FIRMWARE_FILE), "rb") as firmware:
        digest = hashlib.sha256(firmware.read()).hexdigest()
    with open(record, encoding="utf-8", newline="") as stream:
        rows = list(csv.DictReader(stream))
    by_port = {}
    for row in rows:
        by_port.setdefault(row["port"], []).append(row)
        wanted = {"location": SOCKETS.get(row["port"]), "firmware": FIRMWARE_FILE,
                  "firmware_sha256": digest}
        if any(row.get(name) != value for name, value in wanted.items()):
            raise Failure(f"a record line: {row}, expected {wanted}")
    outcomes = {port: [row["outcome"] for row in lines] for port, lines in by_port.items()}
    expected = [("COM21", lambda o: o.count("success") >= 2),
                ("COM22", lambda o: o.count("success") >= 2),
                ("COM23", lambda o: "wrong-region" in o and set(o) <= {"wrong-region",
                                                                          "cancelled"}),
                ("COM24", lambda o: not o),
                ("COM25", lambda o: o == ["cancelled"]),
                ("COM26", lambda o: o[:1] == ["download-failed"] and o[-1:] == ["cancelled"])]
    for port, check in expected:
        if not check(outcomes.get(port, [])):
            raise Failure(f"the record's outcomes for {port}: {outcomes.get(port)}\n{rows}")
    if any(row["label"] != ("A-1" if row["port"] == "COM21" else "") for row in rows):
        raise Failure(f"the record's labels: {[(r['port'], r['label']) for r in rows]}")


def forget_settings(session):
    """No labels or switched-off slots from an earlier run in this prefix."""
    for settings in glob.glob(os.path.join(session.prefix, "drive_c", "users", "*", "AppData",
                                           "Roaming", "q7n4", "bench.conf")):
        os.remove(settings)


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--fake-device", required=True, help="fake_port_device.exe")
    parser.add_argument("--screenshot", help="a PNG of the window with its tiles, written here")
    # The installed flasher: the test build's 3 s reply limit fails phones on a busy
    # machine, and no case here waits on a silent phone.
    parser.add_argument("--flasher", required=True, help="q7n4-flash.exe")
    arguments = parser.parse_args()
    arguments.program = os.path.abspath(arguments.program)
    arguments.probe = os.path.abspath(arguments.probe)
    overall_time_limit(240)
    with WineSession.from_arguments(arguments) as session:
        session.env["Q7N4_FLASH_PROGRAM"] = windows_path(arguments.flasher)
        rig = Rig(session, arguments.fake_device)
        try:
            forget_settings(session)
            started = time.monotonic()
            first_run(session, rig, arguments)
            log(f"     ({time.monotonic() - started:.1f} s)")
            started = time.monotonic()
            second_run(session, rig, arguments)
            log(f"     ({time.monotonic() - started:.1f} s)")
        finally:
            rig.pull_all()
    return 0


if __name__ == "__main__":
    run_script(main)
