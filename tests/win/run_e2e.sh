#!/usr/bin/env bash
# The Windows engine end to end under Wine: for each scenario, the Linux phone emulator on
# a pseudo-terminal, mapped as COM4 in the Wine prefix, and update_e2e.exe (or the
# command-line flasher q7n4-flash.exe) against it. Both sides must agree: the program's
# checks of what the engine returned (or the flasher's exit status and JSON outcome), and
# the phone's own verdict (the emulator's exit status and report).
#
#   tests/win/run_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR [SCENARIO...]
#   tests/win/run_e2e.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR bench [ROUNDS] [FIRMWARE_MIB]
#
# "bench" times the download of the Windows build (download_image) beside a minimal
# Windows stop-and-wait host, alternating, ROUNDS times each (default 5), with a demo
# firmware of FIRMWARE_MIB MiB (default 32).
#
# Needs WINEPREFIX (a prefix whose wineserver is already running, see scripts/test).
# Non-zero when any scenario fails.
set -euo pipefail

linux_build=$(realpath "$1")
windows_build=$(realpath "$2")
shift 2
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix of the Windows build}"
emulator=$linux_build/tools/phone_emulator/phone_emulator
sample_files=$linux_build/tools/sample_files/sample_files
program=$windows_build/tests/win/update_e2e.exe
flasher=$windows_build/src/cli/q7n4-flash-test.exe
fake_port_device=$windows_build/tests/win/fake_port_device.exe
bench_program=$windows_build/bench/win/bench_win_download.exe
reply_value=4660
firmware_mib=4

# scenario | emulator options | the emulator's exit status | a text its report must hold
# A scenario named flash_<exit status>_... runs the flasher and expects that exit status;
# one named ..._pulled_... must also end within 1 s of the phone pulling its cable and
# name the failed serial call in its JSON outcome; one ending in _in_named_folder keeps
# the files in a folder named in Chinese with a blank, given with --dir as a Windows path;
# one ending in _boot_loader_cut_short has a boot921.hex that lost its tail; one ending
# in _without_port names no port, the phone's cable being a PL2303 on COM4 in the device
# database; one ending in _named_record_and_trace keeps its record and wire trace in files
# named in Chinese.
scenarios=(
  "flash_0_update|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "flash_0_update_without_port|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "flash_0_update_named_record_and_trace|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "flash_0_update_in_named_folder|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "flash_3_boot_loader_cut_short||1|probes 0 (0 answered), uploads 0"
  "flash_6_wrong_region|--identity Q7N4-KRV-US-Z105-0-V4_10_0|1|identity sent, blocks 0"
  "flash_0_second_program_refused|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "update|--reply-value $reply_value --compare FIRMWARE|0|checksum ok, final reply sent"
  "session_update|--compare FIRMWARE|0|checksum ok, final reply sent"
  "silent_rom|--fault silence@probe|1|, no sync"
  "silent_block|--fault silence@block_piece,block=DATA_BLOCK,position=3|1|no final reply"
  "hang_up_block|--fault hang_up@block_piece,block=DATA_BLOCK,position=3|1|no final reply"
  "wrong_identity|--identity Q7N4-KRV-US-Z105-0-V4_10_0|1|identity sent, blocks 0"
  "port_rules|--loop|1|violations 0"
  "flash_5_pulled_probe|--fault hang_up@probe|1|hung up"
  "flash_5_pulled_upload|--fault hang_up@upload,position=4000|1|hung up"
  "flash_5_pulled_upload_verdict|--fault hang_up@upload_ack|1|hung up"
  "flash_5_pulled_reopen|--fault hang_up@reopen|1|hung up"
  "flash_5_pulled_sync|--fault hang_up@sync|1|hung up"
  "flash_5_pulled_identity_ready|--fault hang_up@identity_ready|1|hung up"
  "flash_5_pulled_identity|--fault hang_up@identity,position=100|1|hung up"
  "flash_8_pulled_download_ready|--fault hang_up@download_ready|1|hung up"
  "flash_8_pulled_block_header|--fault hang_up@block_size,block=DATA_BLOCK|1|hung up"
  "flash_8_pulled_block_piece|--fault hang_up@block_piece,block=DATA_BLOCK,position=3|1|hung up"
  "flash_8_pulled_checksum|--fault hang_up@checksum|1|hung up"
  "flash_8_pulled_final_reply|--fault hang_up@final_reply|1|hung up"
)
# How long a pulled cable may take to be noticed, in milliseconds. In the pause before
# the reopen the port is closed, and only the device namespace can tell that the adapter
# left; Wine lists no COM port there, so under Wine the pull shows only at the reopen,
# after the rest of the 1 s pause.
notice_limit_ms=1000
reopen_notice_limit_ms=2000

# The phone's cable as the device database of a Windows machine shows it.
cable_instance='USB\VID_067B&PID_2303\Q7N4CABLE1'
cable_hardware_id='USB\VID_067B&PID_2303&REV_0300'
cable_location='Port_#0004.Hub_#0001'
cable_registered=

register_cable() {
  wine "$fake_port_device" add "$cable_instance" "$cable_hardware_id" COM4 "$cable_location"
  cable_registered=yes
}
unregister_cable() {
  if [ -n "$cable_registered" ]; then wine "$fake_port_device" remove "$cable_instance"; fi
  cable_registered=
}

# The names of the record and the trace: a bench in Taiwan names them in Chinese.
record_name='韌體紀錄.csv'
trace_name='線路追蹤.txt'

work=$(mktemp -d)
emulator_pid=
finish() {
  if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
  unregister_cable || true
  rm -f "$WINEPREFIX/dosdevices/com4"
  rm -rf "$work"
}
trap finish EXIT

# Waits up to $2 seconds for our child $1 to end; sets ended_status to its exit status,
# or to "running". (Not in a subshell: only this shell can wait for its child.)
wait_for_end() {
  local pid=$1 steps=$(($2 * 10))
  ended_status=running
  for ((i = 0; i < steps; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      ended_status=0
      wait "$pid" || ended_status=$?
      return
    fi
    sleep 0.1
  done
}

# Writes the wall-clock time in nanoseconds to $3 as soon as $1 holds the text $2 (polled
# every 5 ms, for at most 300 s); sets watch_pid to the watcher's id.
watch_for_text() {
  local file=$1 text=$2 out=$3
  (
    for ((i = 0; i < 60000; i++)); do
      if grep -qF -- "$text" "$file" 2>/dev/null; then date +%s%N >"$out"; exit 0; fi
      sleep 0.005
    done
  ) &
  watch_pid=$!
}

# Whether file $1 holds exactly one line and it ends in CR LF (no bare LF or CR).
one_line_ending_in_cr_lf() {
  [ "$(tr -cd '\n' <"$1" | wc -c)" = 1 ] && [ "$(tr -cd '\r' <"$1" | wc -c)" = 1 ] &&
    [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = 0d0a ]
}

# The first 256 KiB block of the firmware that holds data (neither all 0x00 nor all 0xFF):
# the first block whose pieces the phone receives.
first_data_block() {
  local file=$1 block_size=262144 blocks
  blocks=$(( ($(stat -c %s "$file") + block_size - 1) / block_size ))
  for ((block = 0; block < blocks; block++)); do
    local non_zero non_erased
    non_zero=$(dd if="$file" bs=$block_size skip=$block count=1 2>/dev/null | tr -d '\000' | head -c 1 | wc -c)
    non_erased=$(dd if="$file" bs=$block_size skip=$block count=1 2>/dev/null | tr -d '\377' | head -c 1 | wc -c)
    if [ "$non_zero" -gt 0 ] && [ "$non_erased" -gt 0 ]; then echo "$block"; return; fi
  done
  echo "no data block in $file" >&2
  return 1
}

# What is wrong with the record and the trace of an update under their Chinese names
# (nothing printed when both are there, whole, under exactly those names).
named_record_and_trace_problems() {
  local dir=$1 names
  names=$(cd "$dir" && ls -1 -- *.csv *.txt 2>/dev/null | grep -v '^program.log.txt$' | sort | tr '\n' ' ')
  if [ "$names" != "$(printf '%s\n' "$record_name" "$trace_name" | sort | tr '\n' ' ')" ]; then
    echo " (record and trace files: $names)"
    return
  fi
  if ! head -n 1 "$dir/$record_name" | grep -q '^time,port,' ||
    ! sed -n 2p "$dir/$record_name" | grep -q ',COM4,.*,success,0,'; then
    echo " (the record: $(head -c 400 "$dir/$record_name"))"
  fi
  if ! grep -q '^# q7n4-flash .* wire trace' "$dir/$trace_name" || ! grep -q 'outcome' "$dir/$trace_name"; then
    echo " (the trace: $(head -n 3 "$dir/$trace_name"))"
  fi
}

run_scenario() { # name, emulator options, expected emulator status, report text
  local name=$1 options=$2 expected_status=$3 report_text=$4
  local dir=$work/$name
  mkdir -p "$dir"
  # The folder with the firmware files and program.log, and how the flasher is told it.
  local files=$dir
  local flasher_arguments=(--port COM4 --json)
  if [[ $name == *_in_named_folder ]]; then
    files="$dir/韌體 更新"
    mkdir -p "$files"
    flasher_arguments+=(--dir "$(winepath -w "$files")")
  fi
  if [[ $name == *_without_port ]]; then
    flasher_arguments=(--json)
    register_cable
  fi
  if [[ $name == *_named_record_and_trace ]]; then
    flasher_arguments+=(--record "$record_name" --trace "$(winepath -w "$dir")\\$trace_name")
  fi
  "$sample_files" --dir "$files" --size-mib "$firmware_mib" >/dev/null
  # A partial copy: the boot loader's first 200 lines, no end-of-file record.
  if [[ $name == *_boot_loader_cut_short ]]; then
    head -n 200 "$files/boot921.hex" >"$files/boot921.part" && mv "$files/boot921.part" "$files/boot921.hex"
  fi
  local firmware=$files/Q7N4-KRV-TW-Z105-0-V4_10_0.bin
  if [[ $options == *DATA_BLOCK* ]]; then options=${options//DATA_BLOCK/$(first_data_block "$firmware")}; fi
  # The options are words; the firmware's path goes in whole, blanks and all.
  local option_words=()
  read -r -a option_words <<<"$options"
  option_words=("${option_words[@]/#FIRMWARE/$firmware}")
  "$emulator" --dir "$dir" --port COM4 --ready-file "$dir/ready" "${option_words[@]}" >"$dir/phone.log" 2>&1 &
  emulator_pid=$!
  for ((i = 0; i < 100; i++)); do
    [ -s "$dir/ready" ] && break
    sleep 0.05
  done
  if [ ! -s "$dir/ready" ]; then
    echo "FAIL $name: the phone emulator did not start"; cat "$dir/phone.log"; return 1
  fi
  # The emulator's link leads to its pseudo-terminal; Wine's COM4 leads to the link.
  ln -sfn "$dir/COM4" "$WINEPREFIX/dosdevices/com4"

  local program_status=0 expected_program_status=0
  if [[ $name =~ ^flash_([0-9]+)_ ]]; then
    expected_program_status=${BASH_REMATCH[1]}
    local pull_watch= outcome_watch=
    if [[ $name == *_pulled_* ]]; then
      watch_for_text "$dir/phone.log" "fault: hang-up at" "$dir/pulled_at"; pull_watch=$watch_pid
      watch_for_text "$dir/program.log.txt" '"event":"outcome"' "$dir/ended_at"; outcome_watch=$watch_pid
    fi
    (cd "$dir" && timeout 300 wine "$flasher" "${flasher_arguments[@]}") >"$dir/program.log.txt" 2>&1 &
    local first_pid=$! second_problem=
    if [[ $name == *_second_program_refused ]]; then
      # Once the boot loader is taken the first flasher closes the port and pauses before
      # it reopens it: the port stays its own, and a second flasher ends "port-in-use".
      for ((i = 0; i < 600; i++)); do
        grep -q "^boot loader taken" "$dir/phone.log" && break
        sleep 0.05
      done
      local second_status=0
      (cd "$dir" && timeout 120 wine "$flasher" --port COM4 --json) >"$dir/second.txt" 2>&1 \
        || second_status=$?
      # It names the first flasher as the port's holder, and calls the lock no file.
      local refusal
      refusal=$(tail -n 1 "$dir/second.txt")
      if [ "$second_status" != 5 ] || [[ $refusal != *'"reason":"port-in-use"'* ]] ||
        ! [[ $refusal =~ held\ by\ process\ [0-9]+\ \(q7n4-flash-test\.exe\) ]] ||
        [[ $refusal == *"already exists"* ]]; then
        second_problem=" (second flasher: exit $second_status, $refusal)"
      fi
    fi
    wait "$first_pid" || program_status=$?
    program_status="$program_status$second_problem"
    if [ -n "$pull_watch" ]; then
      # Both texts are out once the program has ended, and the watchers end at their next
      # look; one whose text never came is stopped.
      sleep 0.1
      kill "$pull_watch" "$outcome_watch" 2>/dev/null || true
      wait "$pull_watch" "$outcome_watch" 2>/dev/null || true
      if [ -s "$dir/pulled_at" ] && [ -s "$dir/ended_at" ]; then
        local noticed_ms=$((($(cat "$dir/ended_at") - $(cat "$dir/pulled_at")) / 1000000))
        echo "  $name: outcome $noticed_ms ms after the pull"
        local limit_ms=$notice_limit_ms
        if [[ $name == *_reopen ]]; then limit_ms=$reopen_notice_limit_ms; fi
        [ "$noticed_ms" -lt "$limit_ms" ] || program_status="$program_status (noticed after $noticed_ms ms)"
      else
        program_status="$program_status (no pull or no outcome seen)"
      fi
      tail -n 1 "$dir/program.log.txt" | grep -qF '"error_call":' \
        || program_status="$program_status (no failed call named)"
    fi
    tail -n 1 "$dir/program.log.txt" | grep -qF "\"exit_status\":$expected_program_status," \
      || program_status="$program_status (no JSON outcome with that status)"
    # The log line after a success only, with the phone's final reply, ending in CR LF
    # as a Windows text file does.
    local logged=no
    if grep -q "^$reply_value " "$files/program.log" 2>/dev/null; then logged=yes; fi
    if [ "$logged" = yes ] && ! one_line_ending_in_cr_lf "$files/program.log"; then
      logged="yes, but not one line ending in CR LF: $(od -c "$files/program.log" | head -n 3)"
    fi
    if [ "$logged" != "$([ "$expected_program_status" = 0 ] && echo yes || echo no)" ]; then
      program_status="$program_status (log line: $logged)"
    fi
    if [[ $name == *_without_port ]]; then
      unregister_cable
      grep -qF '"text":"Port: COM4"' "$dir/program.log.txt" \
        || program_status="$program_status (the cable on COM4 not chosen)"
      # Its slot, for the station's line, in the port's message and in the outcome.
      grep -F '"text":"Port: COM4"' "$dir/program.log.txt" | grep -qF "\"location\":\"$cable_location\"" &&
        tail -n 1 "$dir/program.log.txt" | grep -qF "\"location\":\"$cable_location\"" \
        || program_status="$program_status (the cable's slot not named)"
    fi
    if [[ $name == *_named_record_and_trace ]]; then
      program_status="$program_status$(named_record_and_trace_problems "$dir")"
    fi
    # A firmware file missing or wrong: the console programs name the folder they looked in.
    if [ "$expected_program_status" = 3 ]; then
      local folder
      folder=$(winepath -w "$files" | sed 's/\\/\\\\/g')
      tail -n 1 "$dir/program.log.txt" | grep -qF "(looked in $folder)" \
        || program_status="$program_status (the folder looked in not named)"
    fi
  else
    (cd "$dir" && timeout 300 wine "$program" "$name" "$reply_value") >"$dir/program.log.txt" 2>&1 \
      || program_status=$?
  fi
  # The phone ends its attempt once the host has let go of the port; a phone that never
  # got to an attempt (no probe answered) is stopped, and reports what it saw.
  wait_for_end "$emulator_pid" 10
  if [ "$ended_status" = running ]; then
    kill -TERM "$emulator_pid"
    wait_for_end "$emulator_pid" 10
  fi
  local phone_status=$ended_status
  emulator_pid=

  local verdict=passed
  [ "$program_status" = "$expected_program_status" ] || verdict=failed
  [ "$phone_status" = "$expected_status" ] || verdict=failed
  grep -qF -- "$report_text" "$dir/phone.log" || verdict=failed
  grep -qF "violations 0" "$dir/phone.log" || verdict=failed
  grep -E '^(SKIPPED|cpu|download)' "$dir/program.log.txt" | sed "s/^/  $name: /" || true
  if [ "$verdict" != passed ]; then
    echo "FAIL $name: program exit $program_status (expected $expected_program_status), phone exit $phone_status (expected $expected_status, report with \"$report_text\")"
    sed 's/^/  program: /' "$dir/program.log.txt"
    grep -E 'summary|outcome|violation' "$dir/phone.log" | sed 's/^/  phone: /' || true
    return 1
  fi
  echo "ok   $name ($(grep -E '^summary' "$dir/phone.log" | cut -c1-160))"
}

if [ "${1:-}" = bench ]; then
  rounds=${2:-5}
  firmware_mib=${3:-32}
  program=$bench_program
  failed=0
  for ((round = 1; round <= rounds; round++)); do
    for mode in engine minimal; do
      run_scenario "$mode" "--compare FIRMWARE" 0 "checksum ok, final reply sent" || failed=1
      grep -h '^rate' "$work/$mode/program.log.txt" | sed "s/^/  round $round: /"
      rm -rf "${work:?}/$mode"
    done
  done
  exit "$failed"
fi

# A folder named in Chinese that does not exist: exit status 2, and the message names it
# in UTF-8, whole (the ANSI code page would print "?? ??").
flash_2_missing_named_folder() {
  local dir=$work/flash_2_missing_named_folder status=0
  mkdir -p "$dir"
  local missing
  missing=$(winepath -w "$dir")'\不在 這裡'
  (cd "$dir" && timeout 60 wine "$flasher" --port COM4 --dir "$missing") >"$dir/out.txt" 2>&1 \
    || status=$?
  if [ "$status" != 2 ] || ! grep -qF "cannot work in $missing" "$dir/out.txt"; then
    echo "FAIL flash_2_missing_named_folder: exit $status (expected 2), output:"
    sed 's/^/  program: /' "$dir/out.txt"
    return 1
  fi
  echo "ok   flash_2_missing_named_folder ($(grep -F 'cannot work in' "$dir/out.txt"))"
}

# --list-ports: COM4 mapped by a dosdevices link after Wine's start (a name Wine's device
# namespace does not hold) is listed; once the device database has the phone's cable
# on COM4, with its ids, serial number, mark and location; unmapped, it is gone.
list_ports_mapped_port() {
  local dir=$work/list_ports_mapped_port problems=
  mkdir -p "$dir"
  ln -sfn /dev/null "$WINEPREFIX/dosdevices/com4"
  # The program's lines end in CR LF, as Windows text does.
  list_ports() { wine "$flasher" --list-ports "$@" 2>&1 | tr -d '\r'; }
  list_ports >"$dir/mapped.txt" || problems+=" (mapped: exit $?)"
  grep -qx 'COM4  no entry in the device database' "$dir/mapped.txt" || problems+=" (mapped: no COM4)"
  register_cable
  list_ports >"$dir/cable.txt" || problems+=" (cable: exit $?)"
  list_ports --json >"$dir/cable.json" || problems+=" (cable as JSON: exit $?)"
  unregister_cable
  grep -qx "COM4  067b:2303 Prolific USB-to-Serial Comm Port (COM4) (serial Q7N4CABLE1)  \[phone cable\]  at $cable_location" \
    "$dir/cable.txt" || problems+=" (the cable's line)"
  grep -qF '{"device":"COM4","by_id":"","usb_vendor":"067b","usb_product":"2303","manufacturer":"Prolific",' \
    "$dir/cable.json" && grep -F '"device":"COM4"' "$dir/cable.json" | grep -qF '"phone_cable":true,"location":"Port_#0004.Hub_#0001"' \
    || problems+=" (the cable as JSON)"
  rm -f "$WINEPREFIX/dosdevices/com4"
  list_ports >"$dir/unmapped.txt" || problems+=" (unmapped: exit $?)"
  if grep -q '^COM4 ' "$dir/unmapped.txt"; then problems+=" (COM4 listed once unmapped)"; fi
  if [ -n "$problems" ]; then
    echo "FAIL list_ports_mapped_port:$problems"
    for file in mapped.txt cable.txt cable.json unmapped.txt; do sed "s/^/  $file: /" "$dir/$file"; done
    return 1
  fi
  echo "ok   list_ports_mapped_port ($(grep '^COM4' "$dir/cable.txt"))"
}

failed=0
if [ $# -eq 0 ] || [[ " $* " == *" flash_2_missing_named_folder "* ]]; then
  flash_2_missing_named_folder || failed=1
fi
if [ $# -eq 0 ] || [[ " $* " == *" list_ports_mapped_port "* ]]; then
  list_ports_mapped_port || failed=1
fi
for entry in "${scenarios[@]}"; do
  IFS='|' read -r name options expected_status report_text <<<"$entry"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  run_scenario "$name" "$options" "$expected_status" "$report_text" || failed=1
done
exit "$failed"
