"""The rig guest's initramfs: busybox-static, the kernel modules of the USB-serial path
(xhci, usbserial, ftdi_sio) and of the 9p shares (virtio), and guest_init.sh as /init.
Built from the kernel tree extracted from the Debian package (never installed)."""

import os
import shutil
import subprocess
import tempfile

# The modules the guest loads; their dependencies come from modules.dep.
WANTED_MODULES = ["xhci-pci", "ftdi_sio", "virtio_pci", "9pnet_virtio", "9p"]
BUSYBOX = "/bin/busybox"
INIT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guest_init.sh")


def module_name(path):
    return os.path.basename(path).split(".ko")[0]


def load_order(modules_dir):
    """Relative module paths, every one after those it depends on."""
    with open(os.path.join(modules_dir, "modules.dep")) as dep_file:
        depends = {}
        for line in dep_file:
            module, _, needs = line.partition(":")
            depends[module.strip()] = needs.split()
    by_name = {module_name(path): path for path in depends}
    order = []

    def add(path):
        if path in order:
            return
        for needed in depends[path]:
            add(needed)
        order.append(path)

    for wanted in WANTED_MODULES:
        if wanted not in by_name:
            raise RuntimeError(f"the kernel has no loadable module {wanted}")
        add(by_name[wanted])
    return order


def build(kernel_root, version, output):
    """Writes the gzipped cpio archive to `output`."""
    modules_dir = os.path.join(kernel_root, "lib", "modules", version)
    order = load_order(modules_dir)
    root = tempfile.mkdtemp(prefix="q7n4-rig-initramfs-")
    try:
        for folder in ("bin", "dev", "proc", "sys", "modules"):
            os.mkdir(os.path.join(root, folder))
        shutil.copy(BUSYBOX, os.path.join(root, "bin", "busybox"))
        shutil.copy(INIT, os.path.join(root, "init"))
        os.chmod(os.path.join(root, "init"), 0o755)
        # The host's programs, dynamically linked, find their loader and libraries in
        # the host's /usr once it is mounted (Debian's merged /usr).
        for link, target in (("lib", "usr/lib"), ("lib64", "usr/lib64")):
            os.symlink(target, os.path.join(root, link))
        names = []
        for path in order:
            name = os.path.basename(path)
            shutil.copy(os.path.join(modules_dir, path), os.path.join(root, "modules", name))
            names.append(name)
        with open(os.path.join(root, "modules", "load-order"), "w") as listing:
            listing.write("\n".join(names) + "\n")
        files = subprocess.run(["find", "."], cwd=root, check=True, capture_output=True).stdout
        with open(output, "wb") as archive:
            cpio = subprocess.Popen([BUSYBOX, "cpio", "-o", "-H", "newc"], cwd=root,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
            gzip = subprocess.Popen(["gzip", "-1"], stdin=cpio.stdout, stdout=archive)
            cpio.stdout.close()
            cpio.stdin.write(files)
            cpio.stdin.close()
            if cpio.wait() != 0 or gzip.wait() != 0:
                raise RuntimeError("packing the initramfs failed")
        return names
    finally:
        shutil.rmtree(root, ignore_errors=True)
