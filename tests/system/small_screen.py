#!/usr/bin/env python3
"""The window on screens of several sizes. Without a window manager (which could move it)
the place is the program's own:
  - 1024 x 768: its designed place (425, 119);
  - 800 x 600, where the designed place would leave its right and bottom edges off the
    screen: moved inside, flush with the right and bottom edges (no further than needed);
  - a 1366 x 768 laptop at 125 % (1093 x 614 in the window's pixels), where only its
    bottom would stick out: moved up until flush with the bottom, its left edge kept.
With a window manager (openbox) on 1024 x 640, where the window itself fits but its frame
(the title bar) would stick out below: the frame flush with the bottom, its left edge at
425 (the window is placed again once the manager has framed it).
"""

import re
import shutil
import subprocess

from harness import (Failure, Session, command_line, log, overall_time_limit, run_script,
                     sleep_until)

CLIENT = (401, 503)
FLUSH = "flush"  # the bottom edge on the screen's

# row: screen, scale, window manager, where the frame's top-left corner must be (screen
# pixels; without a window manager the frame is the window itself)
ROWS = [
    ("1024x768", 1, False, (425, 119)),
    ("800x600", 1, False, (800 - CLIENT[0], 600 - CLIENT[1])),
    ("1366x768", 1.25, False, (round(425 * 1.25), FLUSH)),
    ("1024x640", 1, True, (425, FLUSH)),
]


def frame_rectangle(session, window):
    """The window's frame on the screen (left, top, width, height), as X has it: the
    window grown by the frame the window manager drew around it."""
    done = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True,
                          timeout=30, check=True)
    value = dict(re.findall(r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):"
                            r"\s+(-?\d+)", done.stdout.decode()))
    left, top = int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"])
    width, height = int(value["Width"]), int(value["Height"])
    done = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=session.env,
                          capture_output=True, timeout=30, check=True)
    extents = [int(n) for n in re.findall(r"\d+", done.stdout.decode().partition("=")[2])]
    if len(extents) == 4:
        frame_left, frame_right, frame_top, frame_bottom = extents
        left, top = left - frame_left, top - frame_top
        width, height = width + frame_left + frame_right, height + frame_top + frame_bottom
    return left, top, width, height


def placed_on(arguments, screen, scale, window_manager, corner):
    name = f"{screen} at {scale:.0%}" + (" under a window manager" if window_manager else "")
    if window_manager and not shutil.which("openbox"):
        log(f"skip {name}: openbox is not installed")
        return
    with Session(arguments.program, arguments.emulator, arguments.sample_files, arguments.keep,
                 screen=screen, window_manager=window_manager) as session:
        directory = session.work_directory(f"screen {screen}")
        program = session.start_program(directory, traced=False,
                                        environment={"QT_SCALE_FACTOR": str(scale)})
        window = program.await_window()
        screen_width, screen_height = map(int, screen.split("x"))
        expected = (corner[0], corner[1])

        def placed():
            left, top, width, height = frame_rectangle(session, window)
            target = (corner[0], screen_height - height if corner[1] == FLUSH else corner[1])
            # Scaled pixels round either way.
            return abs(left - target[0]) <= 1 and abs(top - target[1]) <= 1

        # A window manager frames the window after it is shown; the place follows.
        sleep_until(placed, 5, 0.1)
        left, top, width, height = frame_rectangle(session, window)
        if left < 0 or top < 0 or left + width > screen_width or top + height > screen_height:
            raise Failure(f"{name}: the window ({left}, {top}, {width} x {height}) sticks out "
                          "of the screen")
        if not placed():
            raise Failure(f"{name}: the window ({left}, {top}, {width} x {height}), expected "
                          f"its top-left corner at {expected}")
        log(f"ok   {name}: the window ({left}, {top}, {width} x {height})")


def main():
    parser = command_line(__doc__)
    arguments = parser.parse_args()
    overall_time_limit(150)
    for row in ROWS:
        placed_on(arguments, *row)
    return 0


if __name__ == "__main__":
    run_script(main)
