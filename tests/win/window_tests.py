#!/usr/bin/env python3
"""The Windows window program under Wine, driven from the keyboard on a display of its
own, against the phone emulator on COM4, as the Linux system tests drive the Qt window.
What the window shows is read from its controls by the window probe.

Rows (the test build: 3 s reply limit, 1500 probes in about 3 s):
  - a whole update behind a cable (921600 baud on the wire, 4 ms replies): "更新完成",
    bar 100, the phone's verdict "flash equals image", one line in program.log;
  - the silent phone, a wrong identity, a hang-up inside a block: the row's status text,
    bar 0, the window idle again and the port released;
  - Escape while the phone is probed and during the download, and the close box during
    the download: exit status 0 within a second, the port released;
  - asked whether the session may end (WM_QUERYENDSESSION): yes before and after an
    update, no while its download writes the phone;
  - a missing firmware file and one with a wrong check value: the message, no window,
    exit status 0 once the box is closed.
The port list and the phone's cable (USB 067B:2303, registered in the prefix's device
database as Windows registers an adapter): the one cable on COM7 selected at start-up
and the phone on COM7 updated from the keyboard; a cable on COM57 at the end of the list,
selected; two cables, COM4; a cable plugged in while the window is idle selected, until
a port is picked by hand.
Tab and Shift+Tab through the tab order, Enter in the instructions box pressing Start.
The worker's bridge to a real window (test_window_bridge.exe, GoogleTest, needs a
display). The window's design (real program): client size, position, control rectangles, tab
order, texts, the port list and the instructions, beside the Linux window's client size
on the same display, and the Chinese texts in a face that has their glyphs, drawn; every
control's text drawn whole in the face its font got (test_window_fonts.exe, in-process).
"""

import os
import re
import subprocess
import time

from wine_session import WineSession, wine_command_line  # first: makes harness importable

from harness import (FIRMWARE_FILE, Failure, log,  # noqa: E402
                     overall_time_limit, run_script)

UPDATED = "更新完成"
NO_ANSWER = "連線失敗,請重新執行"
WRONG_REGION = "手機國別錯誤,請檢查手機韌體版本並拔開手機電池重新執行"
UPDATE_FAILED = "更新失敗"
STATUS_CAPTION = "狀態列"
CABLE = ["--pace-baud", "line", "--reply-latency", "4"]
LOG_LINE = re.compile(r"^4660  \(\d{4}/\d{1,2}/\d{1,2} \d{1,2}\.\d{1,2}\.\d{1,2} "
                      r"DL_DOWNLOAD_CODE\)$")

# row: name, emulator arguments, status text, bar, longest time after Enter (s)
ATTEMPT_ROWS = [
    ("whole update behind a cable", ["--reply-value", "4660", "--compare", "FIRMWARE", *CABLE],
     UPDATED, 100, 60),
    ("silent phone", ["--fault", "silence@probe"], NO_ANSWER, 0, 15),
    ("wrong identity", ["--identity", "Q7N4-KRV-US-Z105-0-V4_10_0"], WRONG_REGION, 0, 15),
    ("hang-up inside a block", ["--fault", "hang_up@block_piece,block=1,position=100"],
     UPDATE_FAILED, 0, 15),
]

# The designed window (client pixels): the same numbers the Linux window is built from.
DESIGN_LINES = [
    "client 401 503", "position 425 119", "resizable no minimize no maximize no",
    "rect Image1 16 8 193 33", "rect cmdStart 16 400 169 41", "rect cmdExit 216 400 169 41",
    "rect Memo1 16 48 369 313", "rect ProgressBar1 16 464 369 25",
    "rect cboCOMPort 16 368 369 24",
    # Start, Exit, the instructions, the port list: the bar and the label take no focus.
    "taborder 1 2 101 104",
    "start 韌體更新", "exit 結束程式", f"status {STATUS_CAPTION}", "bar 0", "selected COM4",
    "readonly Memo1 yes", "ports " + " ".join(f"COM{n}" for n in range(1, 51)),
]


def attempt_row(session, name, arguments, status, bar, limit):
    directory = session.work_directory(name)
    firmware = os.path.join(directory, FIRMWARE_FILE)
    emulator = session.start_emulator(
        directory, [a.replace("FIRMWARE", firmware) for a in arguments])
    device = session.emulator_device(directory)
    program = session.start_program(directory)
    program.await_window()
    attempt = program.attempt(["Return"], limit)
    if attempt.statuses[-1:] != [status]:
        raise Failure(f"{name}: status texts {attempt.statuses}, expected the last {status!r}")
    if attempt.bar != bar:
        raise Failure(f"{name}: the bar ended at {attempt.bar}, expected {bar}")
    session.await_released(device)
    emulator_status, summary, violations = emulator.finish()
    if violations:
        raise Failure(f"{name}: the phone saw {violations}")
    log_lines = program.log_lines()
    if status == UPDATED:
        if emulator_status != 0 or not emulator.events.find_all(re.compile(r"^flash equals image")):
            raise Failure(f"{name}: the phone's verdict: {summary} (status {emulator_status})")
        if len(log_lines) != 1 or not LOG_LINE.match(log_lines[0]):
            raise Failure(f"{name}: program.log holds {log_lines}")
        # A Windows text file: the one line ends in CR LF, and holds no other line end.
        with open(os.path.join(directory, "program.log"), "rb") as log_file:
            raw = log_file.read()
        if not raw.endswith(b"\r\n") or raw.count(b"\n") != 1 or raw.count(b"\r") != 1:
            raise Failure(f"{name}: program.log is {raw!r}, not one line ending in CR LF")
    elif log_lines:
        raise Failure(f"{name}: a failed attempt wrote {log_lines}")
    exit_status = program_exit(session, program)
    log(f"ok   {name}: {status}, bar {bar}, {attempt.seconds:.1f} s after Enter, "
        f"exit {exit_status}")


def program_exit(session, program):
    """Escape on the idle window; the exit status, which must be 0 within a second."""
    pressed_at = program.keys("Escape")
    status = program.wait(5)
    if status != 0:
        raise Failure(f"Escape: exit status {status}")
    if time.monotonic() - pressed_at > 1.0:
        raise Failure(f"Escape: the program ended {time.monotonic() - pressed_at:.2f} s later")
    program.probe.stop()
    return status


# stage: name, key, emulator arguments, the trace line that shows the stage is reached
EXIT_STAGES = [
    ("Escape while the phone is probed", "Escape", ["--fault", "silence@probe"],
     re.compile(r"^start disabled$")),
    ("Escape during the download", "Escape", ["--pace-baud", "line"], re.compile(r"^bar [1-9]")),
    ("the close box during the download", "alt+F4", ["--pace-baud", "line"],
     re.compile(r"^bar [1-9]")),
]


def exit_in_stage(session, name, key, arguments, reached):
    """KEY in the stage ends the program with status 0 within a second and releases the
    port (Escape presses Exit; Alt+F4 is the close box's message)."""
    directory = session.work_directory(name)
    session.start_emulator(directory, arguments)
    device = session.emulator_device(directory)
    program = session.start_program(directory)
    program.await_window()
    start = program.trace.count()
    program.keys("Return")
    program.trace.wait_for(reached, 60, start, what="the stage")
    time.sleep(0.3)  # well inside the stage
    pressed_at = program.keys(key)
    status = program.wait(5)
    ended = time.monotonic() - pressed_at
    if status != 0 or ended > 1.0:
        raise Failure(f"{name}: exit status {status} after {ended:.2f} s")
    session.await_released(device)
    program.probe.stop()
    log(f"ok   {name}: exit 0 after {ended:.2f} s, port released")


def session_end_held_during_download(session):
    """WM_QUERYENDSESSION: let through before an update and after it, refused while the
    download writes the phone."""
    def answer():
        lines = session.probe_once("endsession")
        if len(lines) != 1 or not lines[0].startswith("endsession "):
            raise Failure(f"session end: the probe read {lines}")
        return int(lines[0].split()[1])

    name = "session end during the download"
    directory = session.work_directory(name)
    session.start_emulator(directory, ["--pace-baud", "line"])
    program = session.start_program(directory)
    program.await_window()
    answers = {"before": answer()}
    start = program.trace.count()
    program.keys("Return")
    # The first block's report; the sample image's data then flows for some 11 s.
    begun, _, _ = program.trace.wait_for("status 更新執行中, 請稍待", 60, start,
                                         what="the download")
    answers["during"] = answer()
    asked = program.trace.count()
    ended, _, _ = program.trace.wait_for("start enabled", 60, begun, what="the end of the attempt")
    if ended < asked:
        raise Failure(f"{name}: the download ended before the window was asked; answers {answers}")
    answers["after"] = answer()
    if answers["before"] == 0 or answers["during"] != 0 or answers["after"] == 0:
        raise Failure(f"{name}: answers {answers}, expected 0 only during the download")
    status = program_exit(session, program)
    log(f"ok   {name}: answers {answers}, exit {status}")


class RegisteredCables:
    """Phone cables in the prefix's device database (fake_port_device.exe), each a
    PL2303 adapter on a COM port; all taken out again at the end."""

    HARDWARE_ID = "USB\\VID_067B&PID_2303&REV_0300"

    def __init__(self, session, tool):
        self.session = session
        self.tool = os.path.abspath(tool)
        self.instances = []

    def run(self, *arguments):
        done = subprocess.run(["wine", self.tool, *arguments], env=self.session.env,
                              capture_output=True, timeout=60, check=False)
        if done.returncode != 0:
            raise Failure(f"fake_port_device {' '.join(arguments)}: "
                          f"{done.stderr.decode(errors='replace')}")

    def add(self, port):
        instance = f"USB\\VID_067B&PID_2303\\Q7N4WINDOW{port}"
        self.run("add", instance, self.HARDWARE_ID, port, "Port_#0001.Hub_#0001")
        self.instances.append(instance)

    def remove_all(self):
        while self.instances:
            self.run("remove", self.instances.pop())

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove_all()
        return False


def described(session):
    lines = session.probe_once("describe")
    return lines, {line.split(" ", 1)[0]: line.split(" ", 1)[-1] for line in reversed(lines)}


def designed_ports(*appended):
    return "ports " + " ".join([f"COM{n}" for n in range(1, 51)] + list(appended))


def cable_on_com7_updated_from_the_keyboard(session, cables):
    name = "the cable on COM7"
    cables.add("COM7")
    directory = session.work_directory(name)
    firmware = os.path.join(directory, FIRMWARE_FILE)
    emulator = session.start_emulator(directory, ["--compare", firmware], port="COM7")
    device = os.path.realpath(os.path.join(directory, "COM7"))
    program = session.start_program(directory, port="COM7")
    program.await_window()
    lines, value = described(session)
    if value["selected"] != "COM7" or designed_ports() not in lines:
        raise Failure(f"{name}: selected {value['selected']}, {value['ports']}")
    attempt = program.attempt(["Return"], 60)
    if attempt.statuses[-1:] != [UPDATED] or attempt.bar != 100:
        raise Failure(f"{name}: status texts {attempt.statuses}, bar {attempt.bar}")
    session.await_released(device)
    emulator_status, summary, violations = emulator.finish()
    if violations or emulator_status != 0 or \
            not emulator.events.find_all(re.compile(r"^flash equals image")):
        raise Failure(f"{name}: the phone's verdict: {summary} (status {emulator_status}), "
                      f"{violations}")
    program_exit(session, program)
    cables.remove_all()
    log(f"ok   {name}: selected at start-up, Enter updated the phone on COM7 "
        f"({attempt.seconds:.1f} s)")


# row: name, the cables' ports, the port selected, the ports appended to the list
START_UP_CABLE_ROWS = [
    ("a cable on COM57", ["COM57"], "COM57", ["COM57"]),
    ("two cables", ["COM7", "COM8"], "COM4", []),
]


def cables_at_start_up(session, cables, name, ports, selected, appended):
    for port in ports:
        cables.add(port)
    program = session.start_program(session.work_directory(name))
    program.await_window()
    lines, value = described(session)
    if value["selected"] != selected or designed_ports(*appended) not in lines:
        raise Failure(f"{name}: selected {value['selected']}, {value['ports']}")
    program_exit(session, program)
    cables.remove_all()
    log(f"ok   {name}: {selected} selected, the list {'ends in ' + appended[-1] if appended else 'as designed'}")


def cable_plugged_in_while_idle(session, cables):
    """Windows tells the window of the device change; the list follows the cable until
    the user picks a port (from the keyboard in the list), and then no more."""
    name = "a cable plugged in while idle"
    program = session.start_program(session.work_directory(name))
    program.await_window()
    answers = [session.probe_once("devicechange")]
    cables.add("COM7")
    answers.append(session.probe_once("devicechange"))
    program.focus()
    start = program.trace.count()
    program.keys("Tab", "Tab", "Tab")  # Start, Exit, the instructions, the port list
    program.trace.wait_for("focus 104", 10, start, what="the focus in the port list")
    program.keys("Down")
    cables.remove_all()
    answers.append(session.probe_once("devicechange"))
    if answers != [["selected COM4"], ["selected COM7"], ["selected COM8"]]:
        raise Failure(f"{name}: the list selected {answers} (no cable, one on COM7, "
                      f"picked by hand then pulled)")
    program_exit(session, program)
    log(f"ok   {name}: COM4, then COM7 once plugged in; picked by hand, COM8 stays")


def keyboard(session):
    """Tab and Shift+Tab follow the tab order; Enter in the instructions presses Start."""
    directory = session.work_directory("keyboard")
    session.start_emulator(directory, ["--fault", "silence@probe"])
    program = session.start_program(directory)
    program.await_window()
    program.focus()
    program.trace.wait_for("focus 1", 10, what="the focus on Start at first")
    focus_order = []
    for key in ("Tab", "Tab", "Tab", "Tab", "shift+Tab", "shift+Tab"):
        start = program.trace.count()
        program.keys(key)
        _, _, line = program.trace.wait_for(re.compile(r"^focus "), 10, start,
                                            what=f"the focus moving on {key}")
        focus_order.append(int(line.split()[1]))
    if focus_order != [2, 101, 104, 1, 104, 101]:
        raise Failure(f"keyboard: Tab and Shift+Tab moved the focus through {focus_order}")
    attempt = program.attempt(["Return"], 15)  # from the instructions box
    if attempt.statuses[-1:] != [NO_ANSWER]:
        raise Failure(f"keyboard: Enter in the instructions showed {attempt.statuses}")
    program_exit(session, program)
    log("ok   keyboard: Tab order Start, Exit, instructions, port list; Enter in the "
        "instructions pressed Start")


def start_up_refused(session, name, prepare, message):
    directory = session.work_directory(name)
    prepare(os.path.join(directory, FIRMWARE_FILE))
    program = session.start_program(directory)
    program.trace.wait_for(f"message {message}", 60, what=f"the message {message!r}")
    box = session.find_window("q7n4-update", program.pid)
    session.focus(box)
    session.xdotool("key", "--clearmodifiers", "Return")
    status = program.wait(10)
    if status != 0:
        raise Failure(f"{name}: exit status {status} after the message")
    if program.trace.find_all("window"):
        raise Failure(f"{name}: the window was shown")
    program.probe.stop()
    log(f"ok   {name}: {message!r}, no window, exit 0")


def wrong_check_value(path):
    with open(path, "r+b") as stream:
        first = stream.read(1)
        stream.seek(0)
        stream.write(bytes([first[0] ^ 0x80]))


def window_design(session, linux_program, fonts_test):
    directory = session.work_directory("design")
    program = session.start_program(directory, program=session.real_program_path)
    program.await_window()
    lines = session.probe_once("describe")
    missing = [line for line in DESIGN_LINES if line not in lines]
    if missing:
        raise Failure(f"design: not as designed: {missing}; the probe read {lines}")
    value = {line.split(" ", 1)[0]: line.split(" ", 1)[-1] for line in reversed(lines)}
    label = [line for line in lines if line.startswith("rect lblStatus ")][0].split()[2:]
    left, top, width, height = map(int, label)
    if (left, top, height) != (16, 448, 16) or width < 30:
        raise Failure(f"design: the status label is at {label}")
    memo = [line[len("line "):] for line in lines if line.startswith("line ")]
    if len(memo) != 36 or memo[0] != memo[35] or memo[8] != "Q7N4-KRV-TW-Z105-0-V4.10.0" \
            or memo[25] != "" or memo[6] != " ":
        raise Failure(f"design: the instructions read {memo}")
    if not value["caption"].startswith("Tolvek Q7N4 ") or len(value["caption"]) <= 12:
        raise Failure(f"design: the caption is {value['caption']!r}")

    texts = [value["start"], value["exit"], STATUS_CAPTION, value["caption"], *memo[1:6]]
    glyphs = session.probe_once("glyphs", *texts)
    missing = [line for line in glyphs if line.startswith("missing ") and
               not line.startswith("missing 0 ")]
    if missing:
        raise Failure(f"design: the Chinese face lacks glyphs: {missing}")
    faces = set(session.control_fonts(fonts_test).values())
    shot = os.path.join(session.root, "window.png")
    session.screenshot(shot)
    window_width, window_height = session.client_size(program.window)
    linux_width, linux_height = linux_window_size(session, linux_program, directory)
    if (window_width, window_height) != (linux_width, linux_height):
        raise Failure(f"design: the window's client area is {window_width} x {window_height}, "
                      f"the Linux window's {linux_width} x {linux_height}")
    ink = label_ink(shot, session.client_origin(program.window))
    if ink < 20:
        raise Failure(f"design: the status label drew {ink} dark pixels: no text")
    program_exit(session, program)
    log(f"ok   design: client {value['client']} as the Linux window's, position {value['position']}, "
        f"rectangles, tab order, 50 ports, 36 lines; face {glyphs[0][5:]!r} has every glyph, "
        f"the controls' texts drawn whole in {sorted(faces)}; "
        f"the status label drew {ink} dark pixels")


def linux_window_size(session, linux_program, directory):
    """The Linux window's client size on the same display (an X window of its own)."""
    popen = subprocess.Popen([os.path.abspath(linux_program)], cwd=directory, env={**session.env,
                             "QT_QPA_PLATFORM": "xcb"}, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        window = session.find_window("Tolvek Q7N4", popen.pid)
        return session.client_size(window)
    finally:
        popen.terminate()
        popen.wait(10)


def label_ink(shot, origin):
    """Dark pixels in the status label's area of the screenshot (its text)."""
    x, y = origin[0] + 16, origin[1] + 448
    done = subprocess.run(["convert", shot, "-crop", f"60x16+{x}+{y}", "-colorspace", "Gray",
                           "-threshold", "50%", "-negate", "-format", "%[fx:mean*w*h]", "info:"],
                          capture_output=True, check=True, timeout=60)
    return int(float(done.stdout.decode().strip()))


def bridge_tests(session, path):
    """The port list and the phone's cable (USB 067B:2303, registered in the prefix's device
database as Windows registers an adapter): the one cable on COM7 selected at start-up
and the phone on COM7 updated from the keyboard; a cable on COM57 at the end of the list,
selected; two cables, COM4; a cable plugged in while the window is idle selected, until
a port is picked by hand.
Tab and Shift+Tab through the tab order, Enter in the instructions box pressing Start.
The worker's bridge to a real window (GoogleTest), on this display."""
    done = subprocess.run(["wine", os.path.abspath(path)], env=session.env, capture_output=True,
                          timeout=120, check=False)
    output = done.stdout.decode("utf-8", "replace")
    if done.returncode != 0:
        raise Failure(f"the bridge's tests ended with {done.returncode}:\n{output}")
    log("ok   the worker's bridge: " + "; ".join(
        line.split("] ", 1)[1] for line in output.splitlines() if line.startswith("[       OK ]")))


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--real-program", required=True, help="the program as installed")
    parser.add_argument("--linux-program", required=True, help="the Linux window program")
    parser.add_argument("--bridge-tests", required=True, help="test_window_bridge.exe")
    parser.add_argument("--fonts-test", required=True, help="test_window_fonts.exe")
    parser.add_argument("--fake-port-device",
                        help="fake_port_device.exe (default: beside the window probe)")
    arguments = parser.parse_args()
    fake_port_device = arguments.fake_port_device or os.path.join(
        os.path.dirname(arguments.probe), "fake_port_device.exe")
    overall_time_limit(370)
    with WineSession.from_arguments(arguments) as session:
        session.real_program_path = os.path.abspath(arguments.real_program)
        bridge_tests(session, arguments.bridge_tests)
        window_design(session, arguments.linux_program, arguments.fonts_test)
        keyboard(session)
        with RegisteredCables(session, fake_port_device) as cables:
            cable_on_com7_updated_from_the_keyboard(session, cables)
            for row in START_UP_CABLE_ROWS:
                cables_at_start_up(session, cables, *row)
            cable_plugged_in_while_idle(session, cables)
        for row in ATTEMPT_ROWS:
            attempt_row(session, *row)
        for stage in EXIT_STAGES:
            exit_in_stage(session, *stage)
        session_end_held_during_download(session)
        start_up_refused(session, "missing firmware file", os.remove,
                         f"讀取{FIRMWARE_FILE} 失敗.")
        start_up_refused(session, "wrong check value", wrong_check_value, "軟體檔案不正確")
    return 0


if __name__ == "__main__":
    run_script(main)
