#!/usr/bin/env python3
"""The Windows installer under Wine, a per-machine install. A silent install puts the
programs, the icon, the launcher and the command-line programs in the program folder,
the uninstall entry in the machine's registry and the two Start-menu entries in the
all-users Start menu; it writes nothing into the installing account's profile and leaves
the account's PATH (long, REG_EXPAND_SZ, with %USERPROFILE% in it) and the machine's PATH
as they were, character for character. The program entry's first start makes the
person's update folder with its note (the window then says the firmware is missing), the
next opens the window on the files put there; the prompt's entry opens a command prompt
in that folder where q7n4-station runs by name. A silent uninstall removes everything the
installer wrote and leaves the person's folder and both PATHs alone.
"""

import os
import shutil
import subprocess

from wine_session import WineSession, wine_command_line  # first: makes harness importable

from harness import (BOOT_LOADER_FILE, FIRMWARE_FILE, Child, Failure, LineLog,  # noqa: E402
                     log, overall_time_limit, run_script, sleep_until)

PRODUCT_DIR = os.path.join("drive_c", "Program Files", "Tolvek Q7N4 Update")
INSTALLED = ["q7n4-update.exe", "q7n4-update.ico", "q7n4-update-launcher.exe",
             "q7n4-flash.exe", "q7n4-station.exe", "q7n4-bench.exe", "uninstall.exe"]
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Q7N4Update"
USER_ENVIRONMENT = r"HKCU\Environment"
MACHINE_ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
ALL_USERS_MENU = os.path.join("drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu",
                              "Programs", "Tolvek Q7N4")
MENU_ENTRIES = ["Tolvek Q7N4 Update.lnk", "Tolvek Q7N4 Bench.lnk", "Q7N4 Command Prompt.lnk"]
MISSING_FIRMWARE = f"讀取{FIRMWARE_FILE} 失敗."


def long_user_path():
    """About 1,500 characters as Windows keeps an account's PATH: %…% entries among
    plain ones, more than NSIS's 1,024-character strings hold."""
    entries = [r"%USERPROFILE%\AppData\Local\Microsoft\WindowsApps", r"C:\Users Tools\bin"]
    entries += [rf"C:\Vendor Tools\Suite {number:02d}\bin" for number in range(50)]
    entries.append(r"%USERPROFILE%\.dotnet\tools")
    return ";".join(entries)


def registry_value(session, key, name):
    """(type, data) of a registry value as reg.exe shows it; None when there is none."""
    done = subprocess.run(["wine", "reg", "query", key, "/v", name], env=session.env,
                          capture_output=True, timeout=60, check=False)
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == name.lower() and parts[1].startswith("REG_"):
            return parts[1], parts[2] if len(parts) == 3 else ""
    return None


def set_registry_value(session, key, name, value):
    if value is None:
        arguments = ["delete", key, "/v", name, "/f"]
    else:
        arguments = ["add", key, "/v", name, "/t", value[0], "/d", value[1], "/f"]
    subprocess.run(["wine", "reg", *arguments], env=session.env, capture_output=True,
                   timeout=60, check=value is not None)


def registry_has(session, key):
    return subprocess.run(["wine", "reg", "query", key], env=session.env, capture_output=True,
                          timeout=60, check=False).returncode == 0


def windows_path(session, unix_path):
    done = subprocess.run(["winepath", "-w", unix_path], env=session.env, capture_output=True,
                          timeout=60, check=True)
    return done.stdout.decode().strip()


def tree(root):
    """Every file and folder under ROOT, as paths relative to it."""
    found = set()
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def check_paths(session, expected, when):
    for key, name in ((USER_ENVIRONMENT, "Path"), (MACHINE_ENVIRONMENT, "PATH")):
        now = registry_value(session, key, name)
        if now != expected[key]:
            was = expected[key] or ("", "")
            now_data = (now or ("", ""))[1]
            first = next((i for i, (a, b) in enumerate(zip(was[1], now_data)) if a != b),
                         min(len(was[1]), len(now_data)))
            raise Failure(f"{when}: {key} {name} changed: {was[0]}, {len(was[1])} characters "
                          f"before, {now and now[0]}, {len(now_data)} now, first difference at "
                          f"{first}: {now_data[first:first + 60]!r}")


def visible_windows(session, name):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                          env=session.env, capture_output=True, timeout=30,
                          check=False).stdout.split()


def start_entry(session, entry):
    """Starts a Start-menu entry and waits for its launcher to end (it ends once it has
    started the window or the prompt), so that no focus moves after that of the window."""
    started = subprocess.run(["wine", "start", "/wait", "/unix", entry], env=session.env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, timeout=60, check=False)
    if started.returncode != 0:
        raise Failure(f"{os.path.basename(entry)}: the launcher ended with {started.returncode}")


def close_program(session):
    """Closes the window program's windows by their window message (taskkill without /f
    posts WM_CLOSE): a key pressed as a window appears can reach it before Wine has given
    it the keyboard, and be lost. The keys themselves are the window tests' part."""
    subprocess.run(["wine", "taskkill", "/im", "q7n4-update.exe"], env=session.env,
                   capture_output=True, timeout=60, check=False)


def window_first_start(session, entry, update_folder):
    """The program entry's first start makes the folder and its note; the window finds
    no firmware there, says so and ends."""
    probe = session.track(Child("probe", session.wine(session.probe_path, ["watch", "10"],
                                                       stdout=subprocess.PIPE)))
    trace = LineLog(probe.popen.stdout, "the window probe")
    start_entry(session, entry)
    trace.wait_for(f"message {MISSING_FIRMWARE}", 60, what="the missing firmware's message")
    if sorted(os.listdir(update_folder)) != ["README.txt"]:
        raise Failure(f"the new update folder holds {os.listdir(update_folder)}")
    with open(os.path.join(update_folder, "README.txt"), "rb") as stream:
        note = stream.read()
    text = note.decode("utf-8-sig")
    if not note.startswith(b"\xef\xbb\xbf") or "\n" in text.replace("\r\n", "") or \
            FIRMWARE_FILE not in text or BOOT_LOADER_FILE not in text or "資料夾" not in text:
        raise Failure(f"the folder's note reads {note!r}")
    close_program(session)
    if not sleep_until(lambda: not visible_windows(session, "q7n4-update"), 10, 0.1):
        raise Failure("the missing firmware's message stayed after WM_CLOSE")
    probe.stop()
    log("ok   first start of the program entry: the update folder made with its note "
        "(UTF-8, CR LF), the window's missing firmware message")


def window_on_files(session, entry, update_folder):
    for name in (FIRMWARE_FILE, BOOT_LOADER_FILE):
        shutil.copyfile(os.path.join(session.files, name), os.path.join(update_folder, name))
    probe = session.track(Child("probe", session.wine(session.probe_path, ["watch", "10"],
                                                       stdout=subprocess.PIPE)))
    trace = LineLog(probe.popen.stdout, "the window probe")
    start_entry(session, entry)
    trace.wait_for("status 狀態列", 60, what="the installed program's window")
    lines = session.probe_once("describe")
    if "selected COM4" not in lines:
        raise Failure(f"the installed program's window: {lines}")
    close_program(session)
    trace.wait_for("window gone", 10, what="the window closing")
    probe.stop()
    log("ok   the program entry opened the window on the files in the update folder")


def command_prompt(session, entry, update_folder, product):
    """The prompt's entry: a console in the update folder whose PATH finds the programs.
    A line typed into it writes where it is and what q7n4-station answers."""
    with open(os.path.join(update_folder, "README.txt"), "ab") as stream:
        stream.write(b"COM7 is the cable on the left\r\n")  # the person's own line
    start_entry(session, entry)
    console = session.find_window("Q7N4 Command Prompt", timeout=60)
    where_file, station = (os.path.join(update_folder, name)
                           for name in ("where.txt", "station.txt"))
    # Keys that reach the console before Wine has given it the keyboard are lost (seen
    # with a message box, whose first Enter can vanish). So the line starts with blanks
    # that may go unseen, and a line that has not begun to run within seconds is typed
    # again after an Enter that ends whatever part of it arrived (Wine's console takes
    # Escape as a character, not as "clear the line"). A garbled try fails the checks
    # below; it never passes them.
    for _ in range(3):
        session.focus(console)
        session.xdotool("key", "--clearmodifiers", "Return")
        session.xdotool("type", "--delay", "20",
                        " " * 8 + "cd > where.txt & q7n4-station --version > station.txt & exit")
        session.xdotool("key", "--clearmodifiers", "Return")
        if sleep_until(lambda: os.path.exists(where_file), 10, 0.1):
            break
    if not sleep_until(lambda: os.path.exists(station) and os.path.getsize(station) > 0, 30,
                       0.1):
        raise Failure(f"the prompt ran nothing; the folder holds {os.listdir(update_folder)}")
    with open(where_file, encoding="utf-8", errors="replace") as stream:
        where = stream.read().strip()
    with open(station, encoding="utf-8", errors="replace") as stream:
        answer = stream.read()
    if where.lower() != windows_path(session, update_folder).lower() or \
            not answer.startswith("q7n4-station "):
        raise Failure(f"the prompt: in {where!r}, q7n4-station answered {answer!r}")
    with open(os.path.join(update_folder, "README.txt"), "rb") as stream:
        if not stream.read().endswith(b"COM7 is the cable on the left\r\n"):
            raise Failure("the launcher rewrote the person's note")
    for path in (where_file, station):
        os.remove(path)
    log(f"ok   the prompt's entry: a prompt in {where} that runs q7n4-station by name "
        f"({windows_path(session, product)} on its own PATH); the person's note kept")


class Layout:
    """Where things go in the prefix."""

    def __init__(self, prefix):
        users = os.path.join(prefix, "drive_c", "users")
        self.profile = os.path.join(users, [name for name in os.listdir(users)
                                            if name != "Public"][0])
        self.documents = os.path.join(self.profile, "Documents")
        self.update_folder = os.path.join(self.documents, "Q7N4-Update")
        self.menu_folder = os.path.join(prefix, ALL_USERS_MENU)
        self.entry, self.bench_entry, self.prompt_entry = (
            os.path.join(self.menu_folder, name) for name in MENU_ENTRIES)
        self.product = os.path.join(prefix, PRODUCT_DIR)


def bench_window(session, entry, bench_probe):
    """The bench entry starts the bench window in the update folder: it finds the firmware
    files put there, so Start all is enabled."""
    probe = session.track(Child("bench probe", session.wine(os.path.abspath(bench_probe),
                                                             ["watch", "50"],
                                                             stdout=subprocess.PIPE)))
    trace = LineLog(probe.popen.stdout, "the bench probe")
    start_entry(session, entry)
    trace.wait_for("startall enabled", 60, what="the bench window on the update folder's files")
    subprocess.run(["wine", "taskkill", "/im", "q7n4-bench.exe"], env=session.env,
                   capture_output=True, timeout=60, check=False)
    if probe.popen.wait(timeout=30) != 0:
        raise Failure("the bench window did not end on WM_CLOSE")
    log("ok   the bench entry: the bench window in the update folder, its firmware found")


def install(session, installer, layout, paths):
    profile_before = tree(layout.profile)
    installed = subprocess.run(["wine", os.path.abspath(installer), "/S"], env=session.env,
                               timeout=120, check=False)
    if installed.returncode != 0:
        raise Failure(f"the installer ended with {installed.returncode}")
    missing = [name for name in INSTALLED
               if not os.path.isfile(os.path.join(layout.product, name))]
    missing += [name for name in MENU_ENTRIES
                if not os.path.isfile(os.path.join(layout.menu_folder, name))]
    if missing or not registry_has(session, UNINSTALL_KEY):
        raise Failure(f"after the install: missing {missing}, uninstall entry "
                      f"{registry_has(session, UNINSTALL_KEY)}")
    in_profile = sorted(tree(layout.profile) - profile_before)
    if in_profile:
        raise Failure(f"the install wrote into the installing account's profile: {in_profile}")
    check_paths(session, paths, "after the install")
    log(f"ok   installed: {', '.join(INSTALLED)}, the uninstall entry, the Start-menu entries "
        f"for all users; nothing in the account's profile; the account's PATH "
        f"({len(paths[USER_ENVIRONMENT][1])} characters) and the machine's as they were")


def uninstall(session, layout, paths):
    subprocess.run(["wine", os.path.join(layout.product, "uninstall.exe"), "/S"],
                   env=session.env, timeout=120, check=False)
    # The uninstaller runs from a copy of itself and returns at once: wait for it.
    if not sleep_until(lambda: not os.path.exists(layout.product), 60, 0.2):
        raise Failure(f"after the uninstall {layout.product} holds "
                      f"{os.listdir(layout.product)}")
    if os.path.exists(layout.menu_folder) or registry_has(session, UNINSTALL_KEY):
        raise Failure(f"after the uninstall: the menu folder "
                      f"{os.path.exists(layout.menu_folder)}, the uninstall entry "
                      f"{registry_has(session, UNINSTALL_KEY)}")
    check_paths(session, paths, "after the uninstall")
    left = sorted(os.listdir(layout.update_folder))
    if left != sorted(["README.txt", FIRMWARE_FILE, BOOT_LOADER_FILE]):
        raise Failure(f"the update folder holds {left}")
    log("ok   uninstalled: the program folder, the Start-menu entries and the uninstall "
        "entry gone; both PATHs as they were; the person's folder kept with its files")


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--bench-probe", required=True, help="bench_probe.exe")
    arguments = parser.parse_args()
    overall_time_limit(200)
    with WineSession.from_arguments(arguments) as session:
        # No desktop entries in the Linux user's menu for the Windows shortcuts.
        session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        layout = Layout(session.prefix)
        # A new prefix links Documents to the Linux home; the person's folder must stay
        # inside the prefix, as it would on a Windows disk.
        if os.path.islink(layout.documents):
            os.remove(layout.documents)
            os.mkdir(layout.documents)
        shutil.rmtree(layout.update_folder, ignore_errors=True)
        path_before = registry_value(session, USER_ENVIRONMENT, "Path")
        try:
            set_registry_value(session, USER_ENVIRONMENT, "Path",
                               ("REG_EXPAND_SZ", long_user_path()))
            paths = {key: registry_value(session, key, name) for key, name in
                     ((USER_ENVIRONMENT, "Path"), (MACHINE_ENVIRONMENT, "PATH"))}
            if paths[USER_ENVIRONMENT] != ("REG_EXPAND_SZ", long_user_path()):
                raise Failure(f"the account's PATH was not set: {paths[USER_ENVIRONMENT]!r}")
            install(session, arguments.installer, layout, paths)
            window_first_start(session, layout.entry, layout.update_folder)
            window_on_files(session, layout.entry, layout.update_folder)
            bench_window(session, layout.bench_entry, arguments.bench_probe)
            command_prompt(session, layout.prompt_entry, layout.update_folder, layout.product)
            uninstall(session, layout, paths)
        finally:
            shutil.rmtree(layout.update_folder, ignore_errors=True)
            set_registry_value(session, USER_ENVIRONMENT, "Path", path_before)
    return 0


if __name__ == "__main__":
    run_script(main)
