#!/usr/bin/env bash
# The Debian package as a user meets it: built with cpack from a built tree, its
# contents and control fields, lintian's verdict, the manual pages, the menu entry, the
# udev rule, the launcher, then installed into the system, started from the menu
# entry's command under Xvfb with sample files in the work folder, closed, and removed
# again.
#
# Usage: test_package.sh BUILD_DIR SAMPLE_FILES_PROGRAM PROGRAM...
# PROGRAM...: the programs the package must hold in /usr/bin, each with its manual page.
# Installing needs root (CI runs as root on a throwaway machine); otherwise those
# steps are skipped with a message. A package that is already installed is left
# alone: the install steps are skipped then too.
set -euo pipefail

build_dir=$(cd "$1" && pwd)
sample_files=$2
shift 2
programs=("$@")
package=q7n4-update
window_wait=60 # seconds the installed program may take to show its window

work=$(mktemp -d /tmp/q7n4-packaging.XXXXXX)
installed_by_test=0
xvfb_pid=
app_pid=

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# dpkg refuses at once while apt or another dpkg holds its lock: wait for it.
dpkg_waiting_for_lock() {
  local output
  for _ in $(seq 24); do # up to 2 minutes
    if output=$(dpkg "$@" 2>&1); then
      return 0
    fi
    if ! grep -qi 'lock' <<<"$output"; then
      echo "$output" >&2
      return 1
    fi
    sleep 5
  done
  echo "$output" >&2
  return 1
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "$installed_by_test" = 1 ]; then
    echo "cleanup: removing the test's installation of $package"
    dpkg_waiting_for_lock -r "$package" >/dev/null || status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the package -----------------------------------------------------------------------

step "cpack on $build_dir"
mkdir "$work/out"
cpack --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb, found: ${debs[*]}"; fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

step "contents"
dpkg-deb -c "$deb" | awk '{ print $1, $NF }' | sed 's| \./| /|' >"$work/contents"
expect_entry() { # mode prefix, path
  grep -qx -- "$1[^ ]* $2" "$work/contents" || fail "package lacks $2 (mode $1...)"
}
# The window and its launcher always; the command-line programs when the tree built them.
for required in q7n4-update q7n4-update-launcher; do
  printf '%s\n' "${programs[@]}" | grep -qxF "$required" || fail "the test was not told of $required"
done
for program in "${programs[@]}"; do
  expect_entry -rwxr-xr-x "/usr/bin/$program"
  expect_entry -rw-r--r-- "/usr/share/man/man1/$program.1.gz"
done
expect_entry -rw-r--r-- /usr/share/doc/q7n4-update/changelog.gz
expect_entry -rw-r--r-- /usr/share/applications/q7n4-update.desktop
for size in 16 22 24 32 48 64 128 256; do
  expect_entry -rw-r--r-- "/usr/share/icons/hicolor/${size}x${size}/apps/q7n4-update.png"
done
expect_entry -rw-r--r-- /usr/lib/udev/rules.d/70-q7n4-pl2303.rules
expect_entry -rw-r--r-- /usr/share/doc/q7n4-update/README.md
for guide in user-guide bench developer testing; do
  expect_entry -rw-r--r-- "/usr/share/doc/q7n4-update/docs/$guide.md"
done
expect_entry -rw-r--r-- /usr/share/doc/q7n4-update/copyright
# Test and demo tools stay out: the programs named are all of /usr/bin, and each manual
# page belongs to one of them.
listed() { # directory in the package, suffix: the names there without the suffix, sorted
  awk -v dir="$1/" '$2 ~ "^" dir "." { print substr($2, length(dir) + 1) }' "$work/contents" |
    sed "s/$2\$//" | sort | tr '\n' ' '
}
expected_programs=$(printf '%s\n' "${programs[@]}" | sort | tr '\n' ' ')
[ "$(listed /usr/bin '')" = "$expected_programs" ] ||
  fail "programs in the package: $(listed /usr/bin ''), expected: $expected_programs"
[ "$(listed /usr/share/man/man1 '\.1\.gz')" = "$expected_programs" ] ||
  fail "manual pages in the package: $(listed /usr/share/man/man1 '\.1\.gz'), expected: $expected_programs"
outside=$(awk '$2 !~ "^/usr/" && $2 != "/" { print $2 }' "$work/contents")
[ -z "$outside" ] || fail "files outside /usr: $outside"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[ "$(field Package)" = "$package" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$project_version" ] || fail "Version $(field Version), project $project_version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ -n "$(field Section)" ] || fail "no Section"
grep -q '<.*@.*>' <<<"$(field Maintainer)" || fail "Maintainer without an address: $(field Maintainer)"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
echo "Depends: $depends"
# Debian's own names, found by dpkg-shlibdeps from the program's libraries.
package_names() { sed 's/[,|]/\n/g' | sed 's/(.*)//; s/^ *//; s/ *$//'; }
depend_names=$(package_names <<<"$depends")
for dependency in libqt6core6 libqt6gui6 libqt6widgets6 libjpeg62-turbo libsystemd0 libc6 libstdc++6; do
  grep -qxF "$dependency" <<<"$depend_names" || fail "Depends lacks $dependency"
done
! grep -q -- '-dev$' <<<"$depend_names" || fail "Depends names a -dev package"
package_names <<<"$(field Recommends)" | grep -qxF fonts-arphic-uming ||
  fail "Recommends lacks fonts-arphic-uming: $(field Recommends)"
dpkg-deb -I "$deb" postinst >/dev/null || fail "no postinst"

dpkg-deb -x "$deb" "$work/root"
root=$work/root

step "lintian"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
# Every finding is printed, information included; an error or a warning fails the test.
# (--fail-on none: a non-zero status is then lintian's own failure, not a finding.)
lintian --fail-on none --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian could not check the package"; }
cat "$work/lintian.log"
! grep -q '^[EW]: ' "$work/lintian.log" || fail "lintian reports errors or warnings (above)"

step "documentation"
# The licence reaches the user as Debian's copyright file, every line of it.
while IFS= read -r line; do
  [ -z "$line" ] || grep -qxF " $line" "$root/usr/share/doc/q7n4-update/copyright" ||
    fail "the copyright file lacks the licence's line: $line"
done <"$(dirname "$0")/../../LICENSE"
# The changelog's newest entry is this version.
changelog_head=$(gzip -dc "$root/usr/share/doc/q7n4-update/changelog.gz" | head -n 1)
[[ $changelog_head == "$package ($project_version) "* ]] ||
  fail "the changelog begins with '$changelog_head', not $package ($project_version)"
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page.txt" 2>"$work/page.err" ||
    fail "man cannot show $program's page"
  [ ! -s "$work/page.err" ] || { cat "$work/page.err"; fail "man warns about $program's page"; }
  grep -q "^NAME" "$work/page.txt" || fail "$program's page has no NAME section"
  grep -qE "^ +$program +- " "$work/page.txt" || fail "$program's page does not name $program"
done

step "program"
program_type=$(file -L "$root/usr/bin/q7n4-update")
grep -Eq 'ELF.*(executable|shared object)' <<<"$program_type" || fail "not a program: $program_type"
! grep -q 'not stripped' <<<"$program_type" || fail "the program is not stripped"
dynamic_section=$(readelf -d "$root/usr/bin/q7n4-update")
! grep -Eq 'R(UN)?PATH' <<<"$dynamic_section" || fail "the program carries an RPATH into the build tree"

step "icons"
for size in 16 22 24 32 48 64 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/q7n4-update.png
  icon_type=$(file -b "$icon")
  grep -q "^PNG image data, $size x $size" <<<"$icon_type" || fail "$icon: $icon_type"
done

step "desktop entries"
# The window's, and the bench window's when the package holds that program.
desktop_entries=(q7n4-update)
if printf '%s\n' "${programs[@]}" | grep -qxF q7n4-bench; then
  desktop_entries+=(q7n4-bench)
fi
for entry in "${desktop_entries[@]}"; do
  desktop=$root/usr/share/applications/$entry.desktop
  [ -f "$desktop" ] || fail "the package lacks $entry.desktop"
  desktop-file-validate "$desktop" || fail "desktop-file-validate $entry.desktop"
  key() { sed -n "s/^$1=//p" "$desktop"; }
  for required in Name 'Name\[zh_TW\]' Comment 'Comment\[zh_TW\]' Categories Icon Exec; do
    [ -n "$(key "$required")" ] || fail "$entry.desktop has no $required"
  done
  [ "$(key Terminal)" = false ] || fail "$entry.desktop: Terminal is not false"
  [ "$(key Type)" = Application ] || fail "$entry.desktop: Type is not Application"
  exec_line=$(key Exec)
  exec_program=${exec_line%% *}
  [ -x "$root/usr/bin/$exec_program" ] || fail "$entry.desktop runs $exec_program, which the package does not install in /usr/bin"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/$(key Icon).png" ] || fail "$entry.desktop: Icon $(key Icon) is not in the package"
done

step "udev rule"
rule=$root/usr/lib/udev/rules.d/70-q7n4-pl2303.rules
if udevadm verify --help >/dev/null 2>&1; then
  udevadm verify "$rule" || fail "udevadm verify"
else
  echo "udevadm verify is not available here (systemd < 253): syntax check by tests/packaging/check_udev_rule.sh" \
    "(not udev's own parser; that one reads the rule after installing, below)"
  checker=$(dirname "$0")/check_udev_rule.sh
  "$checker" "$rule" || fail "udev rule syntax"
  # The checker must see the slips it exists for.
  for slip in 's/GROUP="dialout"/GRUOP="dialout"/' 's/MODE="0660"/MODE=="0660"/' 's/"067b",/"067b"/' \
    's/LABEL="q7n4_pl2303_end"/LABEL="other"/'; do
    sed "$slip" "$rule" >"$work/slip.rules"
    ! cmp -s "$rule" "$work/slip.rules" || fail "slip $slip changed nothing"
    ! "$checker" "$work/slip.rules" 2>/dev/null || fail "the syntax check missed: $slip"
  done
fi
match_rule() { # the one line that matches the cable must carry each of these
  grep -E '^[^#]*ATTRS\{idVendor\}=="067b"' "$rule" | grep -E '^[^#]*ATTRS\{idProduct\}=="2303"' |
    grep -qF -- "$1" || fail "the cable's rule lacks $1"
}
match_rule 'GROUP="dialout"'
match_rule 'MODE="0660"'
match_rule 'ENV{ID_MM_DEVICE_IGNORE}="1"'
match_rule 'SYMLINK+="q7n4-cable"'

step "launcher (with a stand-in program)"
mkdir -p "$work/fakebin"
cp "$root/usr/bin/q7n4-update-launcher" "$work/fakebin/"
cat >"$work/fakebin/q7n4-update" <<'EOF'
#!/bin/sh
pwd >"$LAUNCH_RECORD"
EOF
chmod +x "$work/fakebin/q7n4-update"
home="$work/home with blanks"
mkdir -p "$home"
# No cable here, whatever this machine has plugged in (test_launcher.sh tests the cable).
export Q7N4_CABLE_DEVICE=$work/no-cable
LAUNCH_RECORD=$work/launch env -u Q7N4_UPDATE_DIR HOME="$home" "$work/fakebin/q7n4-update-launcher" ||
  fail "the launcher failed"
[ "$(cat "$work/launch")" = "$home/Q7N4-Update" ] || fail "the program ran in $(cat "$work/launch")"
grep -q 'boot921.hex' "$home/Q7N4-Update/README.txt" || fail "no note in the new work folder"
echo "my note" >"$home/Q7N4-Update/README.txt"
LAUNCH_RECORD=$work/launch Q7N4_UPDATE_DIR="$work/elsewhere/Q7" "$work/fakebin/q7n4-update-launcher" ||
  fail "the launcher failed with Q7N4_UPDATE_DIR"
[ "$(cat "$work/launch")" = "$work/elsewhere/Q7" ] || fail "Q7N4_UPDATE_DIR ignored: ran in $(cat "$work/launch")"
LAUNCH_RECORD=$work/launch HOME="$home" "$work/fakebin/q7n4-update-launcher" || fail "second start failed"
[ "$(cat "$home/Q7N4-Update/README.txt")" = "my note" ] || fail "the launcher overwrote the folder's README.txt"

step "cmake --install"
cmake --install "$build_dir" --prefix "$work/prefix" --component q7n4-update >/dev/null ||
  fail "cmake --install"
for path in bin/q7n4-update bin/q7n4-update-launcher share/applications/q7n4-update.desktop \
  share/icons/hicolor/32x32/apps/q7n4-update.png lib/udev/rules.d/70-q7n4-pl2303.rules \
  share/doc/q7n4-update/README.md share/doc/q7n4-update/docs/user-guide.md share/doc/q7n4-update/copyright share/doc/q7n4-update/changelog.gz \
  share/man/man1/q7n4-update.1.gz share/man/man1/q7n4-update-launcher.1.gz; do
  [ -e "$work/prefix/$path" ] || fail "cmake --install did not install $path"
done

# --- installed into the system -----------------------------------------------------------

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: not root, so the package is not installed and started (run as root to include it)"
  echo "PASS (install steps skipped)"
  exit 0
fi
# One installing test at a time on this machine, whichever build tree it runs from.
exec 9>/tmp/q7n4-update-package-test.lock
flock -w 300 9 || fail "another package test holds /tmp/q7n4-update-package-test.lock"
existing_status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || existing_status=
if [ -n "$existing_status" ] && [[ $existing_status != *" not-installed" ]] &&
  [[ $existing_status != *" config-files" ]]; then
  echo "SKIP: $package is already installed on this machine; the test leaves that installation alone"
  echo "PASS (install steps skipped)"
  exit 0
fi

step "dpkg -i"
installed_by_test=1
dpkg_waiting_for_lock -i "$deb" >/dev/null || fail "dpkg -i"
dpkg-query -W -f='${Status}' "$package" | grep -qx 'install ok installed' || fail "not installed"
for path in /usr/bin/q7n4-update /usr/bin/q7n4-update-launcher /usr/share/applications/q7n4-update.desktop \
  /usr/lib/udev/rules.d/70-q7n4-pl2303.rules; do
  [ -e "$path" ] || fail "$path missing after installing"
done

step "udev reads the installed rule without complaint"
# udevadm test runs udev's own rule parser over every installed rules file; a fault in
# ours shows as "<file>:<line> <complaint>". Any tty device serves as the subject.
tty_device=$(find /sys/class/tty -mindepth 1 -maxdepth 1 | head -n1)
if [ -n "$tty_device" ]; then
  timeout 60 udevadm test --action=add "$tty_device" >"$work/udev-test.log" 2>&1 || true
  grep -q 'Reading rules file: .*/70-q7n4-pl2303.rules' "$work/udev-test.log" ||
    { cat "$work/udev-test.log"; fail "udevadm test did not read the installed rule"; }
  ! grep -E '70-q7n4-pl2303.rules:[0-9]+ ' "$work/udev-test.log" ||
    fail "udev complains about the installed rule"
else
  echo "SKIP: no tty device in /sys/class/tty for udevadm test"
fi

step "start from the menu entry under Xvfb"
menu_home=$work/menu-home
folder=$menu_home/Q7N4-Update
mkdir -p "$folder"
"$sample_files" --dir "$folder" >/dev/null || fail "sample_files --dir $folder"
for written in Q7N4-KRV-TW-Z105-0-V4_10_0.bin boot921.hex; do
  [ -f "$folder/$written" ] || fail "sample_files did not write $written"
done

Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq $((window_wait * 10))); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb ended"; }
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start within ${window_wait} s"
DISPLAY=:$(head -n1 "$work/display")
export DISPLAY
mkdir -m 700 "$work/runtime"

# The installed entry's own command line, as a menu would run it.
installed_exec=$(sed -n 's/^Exec=//p' /usr/share/applications/q7n4-update.desktop)
env -u Q7N4_UPDATE_DIR HOME="$menu_home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  sh -c "exec $installed_exec" >"$work/app.log" 2>&1 &
app_pid=$!

window=$(timeout "$window_wait" xdotool search --sync --onlyvisible --name 'Tolvek' | head -n1) || true
[ -n "$window" ] || { cat "$work/app.log"; fail "no window named Tolvek within ${window_wait} s"; }
echo "window: $(xdotool getwindowname "$window")"
# Docks group the window under the menu entry by its WM_CLASS.
wm_class=$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/q7n4-update.desktop)
if [ -n "$wm_class" ]; then
  xdotool search --class "^$wm_class\$" | grep -qx "$window" ||
    fail "the window's WM_CLASS is not StartupWMClass=$wm_class"
fi
[ "$(readlink "/proc/$app_pid/exe")" = /usr/bin/q7n4-update ] ||
  fail "the menu entry ran $(readlink "/proc/$app_pid/exe"), not /usr/bin/q7n4-update"
[ "$(readlink "/proc/$app_pid/cwd")" = "$folder" ] ||
  fail "the program runs in $(readlink "/proc/$app_pid/cwd"), not $folder"

step "close with Escape (the Exit button)"
timeout 10 xdotool windowfocus --sync "$window" || fail "cannot focus the window"
xdotool key Escape
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end within 30 s of Escape"
app_status=0
wait "$app_pid" || app_status=$?
app_pid=
[ "$app_status" -eq 0 ] || { cat "$work/app.log"; fail "the program ended with status $app_status"; }

step "dpkg -r"
dpkg_waiting_for_lock -r "$package" >/dev/null || fail "dpkg -r"
installed_by_test=0
for path in /usr/bin/q7n4-update /usr/bin/q7n4-update-launcher /usr/lib/udev/rules.d/70-q7n4-pl2303.rules; do
  [ ! -e "$path" ] || fail "$path is still there after removing the package"
done

echo PASS
