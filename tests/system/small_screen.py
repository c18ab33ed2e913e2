#!/usr/bin/env python3
"""The window on screens of three sizes, placed by the program itself (no window manager
to move it): on a 1024 x 768 screen at its designed place (425, 119); on an 800 x 600
screen, where the designed place would leave its right and bottom edges off the screen,
moved inside it, flush with the right and bottom edges (no further than needed); on a
1366 x 768 laptop screen at 125 % (1093 x 614 in the window's pixels), where only its
bottom would stick out, moved up until flush with the bottom, its left edge kept.
"""

import re
import subprocess

from harness import Failure, Session, command_line, log, overall_time_limit, run_script

CLIENT = (401, 503)

# row: screen, scale, where the window's top-left corner must be (screen pixels)
ROWS = [
    ("1024x768", 1, (425, 119)),
    ("800x600", 1, (800 - CLIENT[0], 600 - CLIENT[1])),
    ("1366x768", 1.25, (round(425 * 1.25), 768 - round(CLIENT[1] * 1.25))),
]


def window_rectangle(session, window):
    """The window's top-left corner on the screen and its size, as X has it."""
    done = subprocess.run(["xwininfo", "-id", window], env=session.env, capture_output=True,
                          timeout=30, check=True)
    text = done.stdout.decode()
    value = dict(re.findall(r"(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)",
                            text))
    return (int(value["Absolute upper-left X"]), int(value["Absolute upper-left Y"]),
            int(value["Width"]), int(value["Height"]))


def placed_on(arguments, screen, scale, corner):
    with Session(arguments.program, arguments.emulator, arguments.sample_files, arguments.keep,
                 screen=screen, window_manager=False) as session:
        directory = session.work_directory(f"screen {screen}")
        program = session.start_program(directory, traced=False,
                                        environment={"QT_SCALE_FACTOR": str(scale)})
        window = program.await_window()
        left, top, width, height = window_rectangle(session, window)
        screen_width, screen_height = map(int, screen.split("x"))
        size = (round(CLIENT[0] * scale), round(CLIENT[1] * scale))
        if abs(width - size[0]) > 1 or abs(height - size[1]) > 1:
            raise Failure(f"{screen} at {scale:.0%}: the window is {width} x {height}")
        if left < 0 or top < 0 or left + width > screen_width or top + height > screen_height:
            raise Failure(f"{screen} at {scale:.0%}: the window at ({left}, {top}) sticks out "
                          "of the screen")
        # Scaled pixels round either way.
        if abs(left - corner[0]) > 1 or abs(top - corner[1]) > 1:
            raise Failure(f"{screen} at {scale:.0%}: the window is at ({left}, {top}), "
                          f"expected {corner}")
        log(f"ok   {screen} at {scale:.0%}: the window at ({left}, {top}), {width} x {height}")


def main():
    parser = command_line(__doc__)
    arguments = parser.parse_args()
    overall_time_limit(120)
    for row in ROWS:
        placed_on(arguments, *row)
    return 0


if __name__ == "__main__":
    run_script(main)
