#!/usr/bin/env python3
"""Exit (Escape) in every stage of an update ends the program at once with status 0.

The real program (waits of 60 s for the phone, 30 s of probing) runs against the
phone emulator; Enter starts an update, the phone is held in one stage (it stays
silent there, or the data flows at the line's real speed), and Escape presses Exit.
The process must be gone within 2 s with exit status 0, whatever its worker thread
was doing, and the phone must see the port released. Closing the window through the
window manager (Alt+F4) during an update must end the program the same way.
"""

import os
import re
import signal
import time

from harness import (Failure, Session, add_part_argument, command_line, log, overall_time_limit,
                     part_of, run_script)

EXIT_LIMIT = 2.0


class Stage:
    """Where the update is when the key comes: the emulator's arguments and the event
    that shows the stage has been reached."""

    def __init__(self, name, arguments, reached, settle=0.3, key="Escape"):
        self.name = name
        self.arguments = arguments
        self.reached = re.compile(reached)
        self.settle = settle
        # Escape presses Exit; Alt+F4 has the window manager close the window, which
        # ends the message loop instead (the port is then released by the process's end).
        self.key = key


STAGES = [
    Stage("probing (the phone not yet on)", ["--silent-probes", "1000000"],
          r"^attempt 1: boot ROM waiting for probes$", settle=0.5),
    Stage("upload, waiting for its acknowledgement", ["--fault", "silence@upload_ack"],
          r"^fault: silence at upload_ack"),
    Stage("the pause between the two line speeds", [], r"^boot loader taken", settle=0.2),
    Stage("synchronisation, phone silent", ["--fault", "silence@sync"],
          r"^fault: silence at sync"),
    Stage("identity, phone silent inside the block", ["--fault", "silence@identity,position=100"],
          r"^fault: silence at the identity"),
    Stage("download, phone silent inside a block",
          ["--fault", "silence@block_piece,block=1,position=100"],
          r"^fault: silence at block_piece"),
    # At the line's real speed a 256 KiB block takes about 3 s, so Escape comes while
    # pieces are flowing and progress reports are on their way to the window.
    Stage("download, data flowing (1)", ["--pace-baud", "line"], r"^block 1: "),
    Stage("download, data flowing (2)", ["--pace-baud", "line"], r"^block 0: ", settle=1.0),
    Stage("download, data flowing (3)", ["--pace-baud", "line"], r"^block 3: ", settle=0.05),
    # Blank blocks bring a progress report every few milliseconds.
    Stage("download, a progress report every few ms", ["--reply-delay", "3"], r"^block 20: ",
          settle=0.1),
    Stage("probing, closed by the close box", ["--silent-probes", "1000000"],
          r"^attempt 1: boot ROM waiting for probes$", settle=0.5, key="alt+F4"),
    Stage("download, closed by the close box", ["--pace-baud", "line"], r"^block 1: ",
          key="alt+F4"),
    Stage("download, reports every few ms, closed by the close box", ["--reply-delay", "3"],
          r"^block 20: ", settle=0.1, key="alt+F4"),
    Stage("identity, closed by the close box", ["--fault", "silence@identity,position=100"],
          r"^fault: silence at the identity", key="alt+F4"),
]

# The window goes away while the worker is busy with it: the worker must never reach the
# destroyed window (the sanitizer build runs these too). The moments vary from round to
# round, so each is played several times.
CLOSING_ROUNDS = 3
CLOSING_MOMENTS = [
    ("probing", ["--silent-probes", "1000000"], r"^attempt 1: boot ROM waiting for probes$"),
    ("identity, the block on its way", ["--reply-delay", "40"], r"^synchronised at 921600"),
    ("download, reports every few ms", ["--reply-delay", "3"], r"^block 20: "),
]
for round_number in range(1, CLOSING_ROUNDS + 1):
    for moment, arguments, reached in CLOSING_MOMENTS:
        for key in ("Escape", "alt+F4"):
            STAGES.append(Stage(f"{moment}, round {round_number}", arguments, reached,
                                settle=0.02 * round_number, key=key))


def run_stage(session, stage):
    problems = []
    figures = {}
    directory = session.work_directory(f"{stage.name} {stage.key}")
    emulator = session.start_emulator(directory, stage.arguments)
    program = session.start_program(directory, traced=False)
    try:
        program.await_window()
        program.keys("Return")
        emulator.events.wait_for(stage.reached, 30, what=f"the stage ({stage.reached.pattern})")
        time.sleep(stage.settle)
        if not program.alive():
            raise Failure(f"the program ended before {stage.key} "
                          f"(status {program.popen.returncode})")
        at_escape = emulator.events.count()
        host_events = emulator.events.find_all(re.compile(r"^host (opened|closed) the port$"))
        port_open = bool(host_events) and host_events[-1][2] == "host opened the port"
        pressed_at = program.keys(stage.key)
        status = program.wait(30)
        ended_after = time.monotonic() - pressed_at
        figures["seconds"] = ended_after
        if status is None:
            problems.append(f"still running 30 s after {stage.key}")
        else:
            if status != 0:
                problems.append(f"exit status {status}")
            if ended_after > EXIT_LIMIT:
                problems.append(f"ended {ended_after:.2f} s after {stage.key}, "
                                f"limit {EXIT_LIMIT} s")
        session.forget(program)
        # The operating system releases the port with the process.
        if port_open:
            emulator.events.wait_for("host closed the port", 10, at_escape,
                                     what="the port released")
        _, _, violations = emulator.finish()
        if violations:
            problems.append(f"the phone saw: {violations}")
        log_path = os.path.join(directory, "program.log")
        if os.path.exists(log_path) and os.path.getsize(log_path) > 0:
            problems.append("program.log was written")
    except Failure as failure:
        problems.append(str(failure))
    finally:
        if program.alive():
            program.stop(signal.SIGKILL)
            problems.append("the program had to be killed")
        session.forget(program)
        emulator.stop()
    if problems:
        events = [text for _, text in emulator.events.snapshot()]
        problems.append("phone events: " + " | ".join(events[-12:]))
        problems.extend(program.stderr_problems())
    return problems, figures


def main():
    parser = command_line(__doc__.splitlines()[0])
    parser.add_argument("--only", default="", help="run the stages whose name contains this")
    add_part_argument(parser)
    arguments = parser.parse_args()
    stages = part_of([stage for stage in STAGES if arguments.only in stage.name], arguments.part)
    overall_time_limit(900)
    failed = 0
    with Session(arguments.program, arguments.emulator, arguments.sample_files,
                 arguments.keep) as session:
        for stage in stages:
            if stage.key != "Escape" and not session.window_manager:
                log(f"--   {stage.name}: left out, no window manager to close the window")
                continue
            problems, figures = run_stage(session, stage)
            failed += bool(problems)
            timing = f"{figures['seconds']:.2f} s" if "seconds" in figures else "-"
            log(f"{'ok  ' if not problems else 'FAIL'} {stage.key:<7} during {stage.name:<55} "
                f"ended after {timing}")
            for problem in problems:
                log(f"       {problem}")
            session.keep |= bool(problems)
    log(f"{len(stages) - failed} of {len(stages)} stages hold")
    return 1 if failed else 0


if __name__ == "__main__":
    run_script(main)
