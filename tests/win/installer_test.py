#!/usr/bin/env python3
"""The Windows installer under Wine: a silent install puts the program, its icon, the
command-line programs, the uninstall entry, the user's update folder with its note and
the Start-menu entries in place, and the program folder on the user's PATH; the entry
starts the installed program in that folder (its window opens on the firmware files put
there); a command prompt finds q7n4-flash by the PATH alone, and the prompt's entry opens
in the update folder; a silent uninstall removes everything but that folder and takes
the program folder off the PATH, the user's other entries kept.
"""

import os
import shutil
import struct
import subprocess

from wine_session import WineSession, wine_command_line  # first: makes harness importable

from harness import (BOOT_LOADER_FILE, FIRMWARE_FILE, Child, Failure, LineLog,  # noqa: E402
                     log, overall_time_limit, run_script, sleep_until)

PRODUCT_DIR = os.path.join("drive_c", "Program Files", "Tolvek Q7N4 Update")
INSTALLED = ["q7n4-update.exe", "q7n4-update.ico", "q7n4-flash.exe", "q7n4-station.exe",
             "q7n4-bench.exe", "uninstall.exe"]
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Q7N4Update"
ENVIRONMENT_KEY = r"HKCU\Environment"
# An entry of the user's own that the install and the uninstall must keep, in its place.
USERS_OWN_PATH = r"C:\Users Tools\bin"


def user_folder(prefix, *parts):
    users = os.path.join(prefix, "drive_c", "users")
    user = [name for name in os.listdir(users) if name != "Public"][0]
    return os.path.join(users, user, *parts)


def shortcut_working_folder(path):
    """The working folder stored in a shell link (.lnk) file."""
    with open(path, "rb") as stream:
        data = stream.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    position = 0x4C
    if flags & 0x01:  # a target ID list
        position += 2 + struct.unpack_from("<H", data, position)[0]
    if flags & 0x02:  # link info
        position += struct.unpack_from("<I", data, position)[0]
    unicode = bool(flags & 0x80)
    strings = {}
    for bit, name in ((0x04, "name"), (0x08, "relative path"), (0x10, "working folder")):
        if flags & bit:
            count = struct.unpack_from("<H", data, position)[0]
            size = count * (2 if unicode else 1)
            raw = data[position + 2:position + 2 + size]
            strings[name] = raw.decode("utf-16-le" if unicode else "latin-1").rstrip("\0")
            position += 2 + size
    return strings.get("working folder")


def registry_has(session, key):
    return subprocess.run(["wine", "reg", "query", key], env=session.env, capture_output=True,
                          timeout=60, check=False).returncode == 0


def user_path(session):
    """The user's own PATH as the registry holds it; None when there is none."""
    done = subprocess.run(["wine", "reg", "query", ENVIRONMENT_KEY, "/v", "Path"], env=session.env,
                          capture_output=True, timeout=60, check=False)
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[0].lower() == "path":
            return parts[2]
    return None


def set_user_path(session, value):
    subprocess.run(["wine", "reg", "add", ENVIRONMENT_KEY, "/v", "Path", "/t", "REG_EXPAND_SZ",
                    "/d", value, "/f"], env=session.env, capture_output=True, timeout=60,
                   check=True)


def delete_user_path(session):
    subprocess.run(["wine", "reg", "delete", ENVIRONMENT_KEY, "/v", "Path", "/f"], env=session.env,
                   capture_output=True, timeout=60, check=False)


def shortcut_arguments(path):
    """The command-line arguments stored in a shell link (.lnk) file."""
    with open(path, "rb") as stream:
        data = stream.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    position = 0x4C
    if flags & 0x01:
        position += 2 + struct.unpack_from("<H", data, position)[0]
    if flags & 0x02:
        position += struct.unpack_from("<I", data, position)[0]
    unicode = bool(flags & 0x80)
    for bit in (0x04, 0x08, 0x10, 0x20):
        if flags & bit:
            count = struct.unpack_from("<H", data, position)[0]
            size = count * (2 if unicode else 1)
            if bit == 0x20:
                raw = data[position + 2:position + 2 + size]
                return raw.decode("utf-16-le" if unicode else "latin-1")
            position += 2 + size
    return None


def command_line_programs(session, product):
    """The command-line programs are in place and a prompt finds them by the PATH."""
    windows_product = windows_path(session, product)
    path = user_path(session) or ""
    entries = [entry.lower() for entry in path.split(";")]
    if entries.count(windows_product.lower()) != 1 or USERS_OWN_PATH.lower() not in entries:
        raise Failure(f"the user's PATH after the install: {path!r}")
    # A prompt started now, elsewhere, finds the programs by their names alone.
    elsewhere = session.work_directory("elsewhere")
    programs = ["q7n4-flash", "q7n4-station"]
    for program in programs:
        done = subprocess.run(["wine", "cmd", "/c", f"{program} --version"], cwd=elsewhere,
                              env={**session.env, "PATH": os.environ.get("PATH", "")},
                              capture_output=True, timeout=60, check=False)
        output = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0 or not output.startswith(f"{program} "):
            raise Failure(f"{program} --version at a prompt: exit {done.returncode}, {output!r}, "
                          f"{done.stderr.decode('utf-8', 'replace')!r}")
    log(f"ok   command line: {', '.join(programs)} installed; the PATH {path!r} finds them "
        "from any folder")


def windows_path(session, unix_path):
    done = subprocess.run(["winepath", "-w", unix_path], env=session.env, capture_output=True,
                          timeout=60, check=True)
    return done.stdout.decode().strip()


def main():
    parser = wine_command_line(__doc__)
    parser.add_argument("--installer", required=True)
    arguments = parser.parse_args()
    overall_time_limit(200)
    with WineSession.from_arguments(arguments) as session:
        # No desktop entries in the Linux user's menu for the Windows shortcut.
        session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        prefix = session.prefix
        documents = user_folder(prefix, "Documents")
        # A new prefix links Documents to the Linux home; the user's folder must stay
        # inside the prefix, as it would on a Windows disk.
        if os.path.islink(documents):
            os.remove(documents)
            os.mkdir(documents)
        update_folder = os.path.join(documents, "Q7N4-Update")
        shutil.rmtree(update_folder, ignore_errors=True)
        menu_folder = user_folder(prefix, "AppData", "Roaming", "Microsoft", "Windows",
                                  "Start Menu", "Programs", "Tolvek Q7N4")
        shortcut = os.path.join(menu_folder, "Tolvek Q7N4 Update.lnk")
        prompt_shortcut = os.path.join(menu_folder, "Q7N4 Command Prompt.lnk")
        bench_shortcut = os.path.join(menu_folder, "Tolvek Q7N4 Bench.lnk")
        product = os.path.join(prefix, PRODUCT_DIR)
        # The user has a PATH of their own: the install adds to it, the uninstall gives it back.
        path_before = user_path(session)
        set_user_path(session, USERS_OWN_PATH)

        installed = subprocess.run(["wine", os.path.abspath(arguments.installer), "/S"],
                                   env=session.env, timeout=120, check=False)
        if installed.returncode != 0:
            raise Failure(f"the installer ended with {installed.returncode}")
        missing = [name for name in INSTALLED if not os.path.isfile(os.path.join(product, name))]
        if missing or not os.path.isfile(shortcut) or not registry_has(session, UNINSTALL_KEY):
            raise Failure(f"after the install: missing {missing}, shortcut "
                          f"{os.path.isfile(shortcut)}, uninstall entry "
                          f"{registry_has(session, UNINSTALL_KEY)}")
        command_line_programs(session, product)
        prompt_folder = shortcut_working_folder(prompt_shortcut) if os.path.isfile(
            prompt_shortcut) else None
        prompt_arguments = shortcut_arguments(prompt_shortcut) if prompt_folder else None
        if prompt_folder is None or prompt_folder.lower() != windows_path(
                session, update_folder).lower() or \
                windows_path(session, product).lower() not in (prompt_arguments or "").lower():
            raise Failure(f"the prompt's entry: folder {prompt_folder!r}, arguments "
                          f"{prompt_arguments!r}")
        with open(os.path.join(update_folder, "README.txt"), encoding="utf-8-sig") as stream:
            note = stream.read()
        if FIRMWARE_FILE not in note or BOOT_LOADER_FILE not in note or "資料夾" not in note:
            raise Failure(f"the folder's note reads {note!r}")
        working = shortcut_working_folder(shortcut)
        if working is None or working.lower() != windows_path(session, update_folder).lower():
            raise Failure(f"the shortcut starts in {working!r}, not the update folder")
        bench_working = shortcut_working_folder(bench_shortcut) if os.path.isfile(
            bench_shortcut) else None
        if (bench_working or "").lower() != working.lower():
            raise Failure(f"the bench window's entry starts in {bench_working!r}")
        log(f"ok   installed: {', '.join(INSTALLED)}, uninstall entry, Start-menu entry "
            f"starting in {working}, the folder's note")

        # The entry starts the installed program in the folder: its window opens on the
        # firmware files put there.
        for name in (FIRMWARE_FILE, BOOT_LOADER_FILE):
            shutil.copyfile(os.path.join(session.files, name), os.path.join(update_folder, name))
        probe = session.track(Child("probe", session.wine(session.probe_path, ["watch", "10"],
                                                           stdout=subprocess.PIPE)))
        trace = LineLog(probe.popen.stdout, "the window probe")
        session.track(Child("start", session.wine("start", ["/unix", shortcut])))
        trace.wait_for("status 狀態列", 60, what="the installed program's window")
        lines = session.probe_once("describe")
        if "selected COM4" not in lines:
            raise Failure(f"the installed program's window: {lines}")
        window = session.find_window("Tolvek Q7N4")  # the display's only window
        session.focus(window)
        session.xdotool("key", "--clearmodifiers", "Escape")
        trace.wait_for("window gone", 10, what="the window closing on Escape")
        log("ok   the Start-menu entry opened the window in the update folder")

        uninstaller = os.path.join(product, "uninstall.exe")
        subprocess.run(["wine", uninstaller, "/S"], env=session.env, timeout=120, check=False)
        # The uninstaller runs from a copy of itself and returns at once: wait for it.
        if not sleep_until(lambda: not os.path.exists(product), 60, 0.2):
            raise Failure(f"after the uninstall {product} holds {os.listdir(product)}")
        left = [path for path in (shortcut, prompt_shortcut, bench_shortcut, menu_folder)
                if os.path.exists(path)]
        if left or registry_has(session, UNINSTALL_KEY):
            raise Failure(f"after the uninstall: left {left}, uninstall entry "
                          f"{registry_has(session, UNINSTALL_KEY)}")
        if user_path(session) != USERS_OWN_PATH:
            raise Failure(f"the user's PATH after the uninstall: {user_path(session)!r}")
        if sorted(os.listdir(update_folder)) != sorted(["README.txt", FIRMWARE_FILE,
                                                         BOOT_LOADER_FILE]):
            raise Failure(f"the update folder holds {os.listdir(update_folder)}")
        log("ok   uninstalled: programs, icon, uninstaller, Start-menu entries and uninstall entry "
            "gone, the PATH as the user had it; the user's folder kept with its files")
        shutil.rmtree(update_folder)
        if path_before is None:
            delete_user_path(session)
        else:
            set_user_path(session, path_before)
    return 0


if __name__ == "__main__":
    run_script(main)
