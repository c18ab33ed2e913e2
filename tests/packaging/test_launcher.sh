#!/usr/bin/env bash
# The menu launcher (packaging/q7n4-update-launcher) and the cable link: with the udev
# rule's cable link present and no COM4 of any kind in the work folder, COM4 becomes a
# link to the cable and the folder's note says so, once; any existing COM4 stays as it
# is; without the cable nothing is linked. A stand-in q7n4-update beside the launcher
# records the folder it was started in; with --bench a stand-in q7n4-bench does.
#
# Usage: test_launcher.sh [LAUNCHER]   (default: packaging/q7n4-update-launcher)
set -euo pipefail

launcher=${1:-$(dirname "$0")/../../packaging/q7n4-update-launcher}
work=$(mktemp -d /tmp/q7n4-launcher.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

mkdir "$work/bin"
cp "$launcher" "$work/bin/q7n4-update-launcher"
cat >"$work/bin/q7n4-update" <<'STANDIN'
#!/bin/sh
pwd >"$LAUNCH_RECORD"
STANDIN
cat >"$work/bin/q7n4-bench" <<'STANDIN'
#!/bin/sh
echo "bench $* in $(pwd)" >"$LAUNCH_RECORD"
STANDIN
chmod +x "$work/bin/q7n4-update" "$work/bin/q7n4-bench" "$work/bin/q7n4-update-launcher"

cable=$work/q7n4-cable # stands in for udev's /dev/q7n4-cable
ln -s /dev/null "$cable"
note_prefix='COM4 was linked to '

# Runs the launcher on a fresh folder: case name, cable path, COM4 setup ("none",
# "link-elsewhere", "file", "dangling").
start_in_new_folder() {
  case_name=$1
  folder=$work/$case_name/Q7N4-Update
  mkdir -p "$folder"
  case $3 in
  none) ;;
  link-elsewhere) ln -s /dev/zero "$folder/COM4" ;;
  file) echo "the user's own COM4" >"$folder/COM4" ;;
  dangling) ln -s "$work/unplugged-ttyUSB7" "$folder/COM4" ;;
  esac
  snapshot_before=$(describe_com4)
  start "$2"
}

start() { # cable path
  rm -f "$work/launched"
  LAUNCH_RECORD=$work/launched Q7N4_UPDATE_DIR=$folder Q7N4_CABLE_DEVICE=$1 \
    "$work/bin/q7n4-update-launcher" || fail "the launcher failed"
  [ "$(cat "$work/launched" 2>/dev/null)" = "$folder" ] ||
    fail "the program ran in '$(cat "$work/launched" 2>/dev/null)', not $folder"
}

describe_com4() { # what COM4 is: its type, link target and contents
  if [ -L "$folder/COM4" ]; then
    echo "link to $(readlink "$folder/COM4")"
  elif [ -f "$folder/COM4" ]; then
    echo "file: $(cat "$folder/COM4")"
  elif [ -e "$folder/COM4" ]; then
    echo "other"
  else
    echo "none"
  fi
}

note_lines() { grep -cF -- "$note_prefix" "$folder/README.txt" || true; }

# Cable present, no COM4: linked, and the note says so.
start_in_new_folder linked "$cable" none
[ "$(describe_com4)" = "link to $cable" ] || fail "COM4 is $(describe_com4), not a link to $cable"
[ "$(note_lines)" = 1 ] || fail "$(note_lines) note lines about the link"
grep -qxF "COM4 was linked to $cable by the launcher / 啟動程式已將 COM4 連結至 $cable" \
  "$folder/README.txt" || fail "the note lacks the line about the link in both languages"
grep -q 'boot921.hex' "$folder/README.txt" || fail "the folder's note lost its text"
# A second start, and one after the user removed the link: the note line stays single.
start "$cable"
rm "$folder/COM4"
start "$cable"
[ "$(describe_com4)" = "link to $cable" ] || fail "COM4 is $(describe_com4) after restarts"
[ "$(note_lines)" = 1 ] || fail "$(note_lines) note lines after restarts"

# Cable present, COM4 already there in some form: left exactly as it was, no note line.
for existing in link-elsewhere file dangling; do
  start_in_new_folder "existing-$existing" "$cable" "$existing"
  [ "$(describe_com4)" = "$snapshot_before" ] ||
    fail "COM4 was '$snapshot_before', is now '$(describe_com4)'"
  [ "$(note_lines)" = 0 ] || fail "the note claims a link the launcher did not make"
done

# No cable: nothing linked, not even to the missing path.
start_in_new_folder no-cable "$work/no-such-cable" none
[ "$(describe_com4)" = none ] || fail "COM4 is $(describe_com4) without a cable"
[ "$(note_lines)" = 0 ] || fail "the note mentions a link without a cable"

# A note of the user's without a last line end: the line is added on a line of its own,
# the user's text kept.
case_name=users-note
folder=$work/$case_name/Q7N4-Update
mkdir -p "$folder"
printf 'my own note' >"$folder/README.txt"
start "$cable"
[ "$(head -n 1 "$folder/README.txt")" = 'my own note' ] || fail "the user's note changed"
[ "$(sed -n 2p "$folder/README.txt")" = "COM4 was linked to $cable by the launcher / 啟動程式已將 COM4 連結至 $cable" ] ||
  fail "the link's line is not on a line of its own after the user's note"

# --bench: the bench window in the same folder, the other arguments passed on.
case_name=bench
folder=$work/$case_name/Q7N4-Update
LAUNCH_RECORD=$work/launched Q7N4_UPDATE_DIR=$folder Q7N4_CABLE_DEVICE=$cable \
  "$work/bin/q7n4-update-launcher" --bench --start || fail "the launcher failed"
[ "$(cat "$work/launched" 2>/dev/null)" = "bench --start in $folder" ] ||
  fail "the bench ran as '$(cat "$work/launched" 2>/dev/null)'"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo PASS
