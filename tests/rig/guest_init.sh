#!/bin/busybox sh
# The rig guest's /init (busybox): loads the USB-serial driver, mounts the host's /usr
# (read-only) and the rig's work folder (read-write), then takes one command per line on
# its console and answers with lines that start with "rig: ". The host times what happens
# from when those lines arrive.
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
exec </dev/ttyS0 >/dev/ttyS0 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /run /tmp /usr /work
mount -t tmpfs run /run
mkdir -p /run/lock
stty -echo

while read -r module; do
  insmod "/modules/$module" || echo "rig: cannot load $module"
done </modules/load-order

mount -t 9p -o trans=virtio,version=9p2000.L,ro usr /usr || echo "rig: cannot mount /usr"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144,cache=none work /work ||
  echo "rig: cannot mount /work"

serial_device=/sys/bus/usb-serial/devices

ports() {
  names=$(ls "$serial_device" 2>/dev/null | tr '\n' ' ')
  echo "rig: ports ${names% }"
}

echo "rig: ready"
while read -r verb name rest; do
  case "$verb" in
    run) # run NAME ARGUMENTS...: q7n4-flash in /work/NAME, in the background
      (
        cd "/work/$name" || exit
        # shellcheck disable=SC2086 # the arguments are words chosen by the rig
        LC_ALL=C.UTF-8 /work/q7n4-flash $rest >output.txt 2>errors.txt &
        echo $! >pid
        wait $!
        echo "rig: exit $name $?"
      ) &
      echo "rig: started $name"
      ;;
    stop) # stop NAME: SIGTERM to the program (it cancels, status 9)
      kill -TERM "$(cat "/work/$name/pid")" 2>/dev/null
      echo "rig: stopped $name"
      ;;
    wait-port) # wait-port NAME: until /dev/NAME exists (10 s at most)
      tries=0
      while [ ! -e "/dev/$name" ] && [ $tries -lt 200 ]; do
        usleep 50000
        tries=$((tries + 1))
      done
      ports
      ;;
    wait-gone) # wait-gone NAME: until /dev/NAME is gone (10 s at most)
      tries=0
      while [ -e "/dev/$name" ] && [ $tries -lt 200 ]; do
        usleep 50000
        tries=$((tries + 1))
      done
      ports
      ;;
    latency) # latency NAME [MS]: the FTDI latency timer of the port, in ms (set to MS first)
      [ -z "$rest" ] || echo "$rest" >"$serial_device/$name/latency_timer"
      echo "rig: latency $(cat "$serial_device/$name/latency_timer" 2>/dev/null || echo none)"
      ;;
    locks)
      echo "rig: locks $(ls /run/lock | tr '\n' ' ')"
      ;;
    off)
      sync
      poweroff -f
      ;;
    *)
      echo "rig: unknown command $verb"
      ;;
  esac
done
poweroff -f
