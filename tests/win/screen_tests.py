#!/usr/bin/env python3
"""The Windows window program under Wine on an 800 x 600 screen, in a prefix of its own
that maps no Windows Chinese face (as on most Windows installs outside Taiwan), with no
window manager to move the window: what the program does by itself.

Rows:
  - the faces Wine has with the Big5 character set, and the one the window takes;
  - the real window's fonts after start-up (test_window_fonts.exe, in-process): every
    control's text has a glyph for each character in the face its font got, asked for
    in Big5 at the design's height;
  - the real program's window: Windows reports the 800 x 600 work area, and the window
    lies inside it, moved from its designed place (425, 119) no further than needed;
    its Chinese texts have their glyphs, and the status label draws ink; the
    instructions, in the prefix's fallback face (wider than the design's), show every
    designed line on one row of their box. The window's picture is kept
    (window-fallback-face.png in the scratch directory) for the user's guide.

The prefix gets a Wine server of its own, started here on this display (Wine takes the
screen's size from the display its first process meets) and stopped at the end.
"""

import os
import subprocess

from wine_session import WineSession, wine_command_line  # first: makes harness importable

from harness import Failure, log, overall_time_limit, run_script  # noqa: E402

SCREEN = (800, 600)
DESIGNED_PLACE = (425, 119)
REPLACEMENTS_KEY = "HKCU\\Software\\Wine\\Fonts\\Replacements"


class OwnWineServer:
    """The prefix's Wine server, started on the session's display, stopped at the end."""

    def __init__(self, session):
        self.session = session

    def run(self, *command):
        return subprocess.run(command, env=self.session.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=120, check=False)

    def __enter__(self):
        os.makedirs(self.session.prefix, exist_ok=True)
        self.run("wineserver", "-k")  # one left from an earlier run met another display
        log_path = os.path.join(self.session.root, "wineserver.log")
        with open(log_path, "wb") as server_log:
            subprocess.run(["wineserver", "-p"], env=self.session.env, stdout=server_log,
                           stderr=server_log, timeout=60, check=True)
        self.run("wine", "cmd", "/c", "ver")  # a new prefix is made here (about 10 s)
        # No Windows Chinese face mapped, whatever an earlier run left.
        self.run("wine", "reg", "delete", REPLACEMENTS_KEY, "/f")
        return self

    def __exit__(self, *_):
        self.run("wineserver", "-k")
        return False


def faces(session):
    lines = session.probe_once("faces")
    big5 = [line[len("big5 "):] for line in lines if line.startswith("big5 ")]
    chosen = [line[len("chosen "):] for line in lines if line.startswith("chosen ")]
    if not chosen or not chosen[0] or chosen[0] not in big5:
        raise Failure(f"faces: the window takes {chosen} of the Big5 faces {big5}")
    log(f"ok   faces with Big5: {', '.join(big5)}; the window takes {chosen[0]!r}")
    return chosen[0]


def control_fonts(session, fonts_test, face):
    fonts = session.control_fonts(fonts_test)
    if set(fonts.values()) != {face}:
        raise Failure(f"the controls' faces {fonts}, expected {face!r} for each")
    log("ok   every control's text drawn whole: " +
        ", ".join(f"{name} in {value!r}" for name, value in fonts.items()))


def real_window(session):
    directory = session.work_directory("window")
    program = session.start_program(directory)
    program.await_window()
    lines = session.probe_once("describe")
    value = {line.split(" ", 1)[0]: line.split(" ", 1)[-1] for line in reversed(lines)}
    work = tuple(map(int, value["workarea"].split()))
    if work != (0, 0, *SCREEN):
        raise Failure(f"Windows reports the work area {work}, the screen is {SCREEN}")
    left, top = map(int, value["position"].split())
    width, height = map(int, value["frame"].split())
    if left < 0 or top < 0 or left + width > SCREEN[0] or top + height > SCREEN[1]:
        raise Failure(f"the window ({left}, {top}, {width} x {height}) sticks out of {SCREEN}")
    expected = (min(DESIGNED_PLACE[0], SCREEN[0] - width), min(DESIGNED_PLACE[1],
                                                              SCREEN[1] - height))
    if (left, top) != expected:
        raise Failure(f"the window is at ({left}, {top}), expected {expected}")
    # Where X shows it: the client area inside the screen too.
    x, y = session.client_origin(program.window)
    client_width, client_height = session.client_size(program.window)
    if x < 0 or y < 0 or x + client_width > SCREEN[0] or y + client_height > SCREEN[1]:
        raise Failure(f"the client area at ({x}, {y}) sticks out of the screen")
    if value["rows"] != "Memo1 36":
        raise Failure(f"the instructions' 36 designed lines take {value['rows']} rows")
    glyphs = session.probe_once("glyphs", value["start"], value["exit"], value["status"])
    missing = [line for line in glyphs if line.startswith("missing ") and
               not line.startswith("missing 0 ")]
    if missing:
        raise Failure(f"the window's Chinese face lacks glyphs: {missing}")
    shot = os.path.join(session.root, "window-800x600.png")
    session.screenshot(shot)
    subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage",
                    "-strip", os.path.join(session.root, "window-fallback-face.png")],
                   check=True, timeout=60)
    program.keys("Escape")
    status = program.wait(10)
    program.probe.stop()
    if status != 0:
        raise Failure(f"Escape: exit status {status}")
    log(f"ok   800 x 600: work area {work}, the window's frame at ({left}, {top}), "
        f"{width} x {height}; its client area on X at ({x}, {y}); texts in "
        f"{glyphs[0][len('face '):]!r}, the 36 lines of the instructions on 36 rows")


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--fonts-test", required=True, help="test_window_fonts.exe")
    arguments = parser.parse_args()
    overall_time_limit(240)
    with WineSession.from_arguments(arguments, map_chinese_faces=False,
                                    screen=f"{SCREEN[0]}x{SCREEN[1]}",
                                    window_manager=False) as session:
        with OwnWineServer(session):
            face = faces(session)
            control_fonts(session, arguments.fonts_test, face)
            real_window(session)
    return 0


if __name__ == "__main__":
    run_script(main)
