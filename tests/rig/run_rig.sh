#!/usr/bin/env bash
# q7n4-flash through the real usbserial/ftdi_sio drivers in a QEMU guest (rig_rows.py).
# usage: tests/rig/run_rig.sh [BUILD_DIR]   (default build; needs q7n4-flash, phone_emulator
# and sample_files built there, and scripts/install-deps run)
# Debian's kernel package is fetched with apt-get download and extracted into
# BUILD_DIR/usb-rig (kept there for the next run), never installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
[ $# -eq 0 ] || shift
started=$SECONDS

for tool in qemu-system-x86_64 busybox apt-get dpkg-deb; do
  command -v "$tool" >/dev/null ||
    { echo "run_rig: $tool is missing (scripts/install-deps)"; exit 1; }
done
for program in src/cli/q7n4-flash tools/phone_emulator/phone_emulator \
  tools/sample_files/sample_files; do
  [ -x "$build/$program" ] || { echo "run_rig: $build/$program is not built"; exit 1; }
done

cache=$build/usb-rig
mkdir -p "$cache"
# The kernel Debian's linux-image-amd64 points at now; else the newest one already here.
version=$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: linux-image-\([0-9].*-amd64\)$/\1/p' | head -n1 || true)
if [ -z "$version" ]; then
  version=$(find "$cache" -maxdepth 1 -name 'linux-image-*' -printf '%f\n' | sort -V | tail -n1)
  version=${version#linux-image-}
fi
[ -n "$version" ] || { echo "run_rig: no Debian kernel package known (apt-get update?)"; exit 1; }
kernel_root=$cache/linux-image-$version
if [ ! -f "$kernel_root/lib/modules/$version/modules.dep" ]; then
  echo "run_rig: fetching and extracting linux-image-$version"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  (cd "$scratch" && apt-get download -q "linux-image-$version" >/dev/null)
  rm -rf "$kernel_root.new"
  dpkg-deb -x "$scratch"/linux-image-"$version"_*.deb "$kernel_root.new"
  busybox depmod -b "$kernel_root.new" "$version"
  rm -rf "$kernel_root"
  mv "$kernel_root.new" "$kernel_root"
fi

status=0
python3 -B tests/rig/rig_rows.py --program "$build/src/cli/q7n4-flash" \
  --emulator "$build/tools/phone_emulator/phone_emulator" \
  --sample-files "$build/tools/sample_files/sample_files" \
  --kernel-root "$kernel_root" --kernel-version "$version" \
  --initramfs "$cache/initramfs.cpio.gz" "$@" || status=$?
echo "run_rig: the stage took $((SECONDS - started)) s"
exit $status
