#!/usr/bin/env python3
"""The Windows program's manifest, read from the built .exe as Windows reads it (resource
type 24, id 1): runs as the invoker, names Windows 7, 8, 8.1 and 10/11 as supported, is
DPI-unaware with GDI scaling (Windows scales the window whole and draws its text sharp),
and asks for no Common Controls 6 (the controls keep their look).

    check_manifest.py PROGRAM.exe
"""

import struct
import sys
import xml.etree.ElementTree as ElementTree

RT_MANIFEST = 24
MANIFEST_ID = 1
SUPPORTED_OS = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
SMI_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SMI_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"
SMI_2017 = "http://schemas.microsoft.com/SMI/2017/WindowsSettings"
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"


def resource(image, type_id, name_id):
    """The bytes of resource TYPE_ID/NAME_ID (first language) of a PE image, or None."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva = struct.unpack_from("<I", image, directories + 2 * 8)[0]
    if resource_rva == 0:
        return None  # no resources at all
    table = optional + optional_size

    def file_offset(rva):
        for index in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", image, table + index * 40 + 8)
            if address <= rva < address + max(size, 1):
                return raw + rva - address
        raise ValueError(f"no section holds {rva:#x}")

    root = file_offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, root + directory + 12)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", image, root + directory + 16 + index * 8)
            yield name, target

    def child(directory, wanted):
        for name, target in entries(directory):
            if wanted is None or name == wanted:
                return target
        return None

    level = 0
    for wanted in (type_id, name_id, None):
        target = child(level, wanted)
        if target is None:
            return None
        level = target & 0x7FFFFFFF
    data_rva, size = struct.unpack_from("<II", image, root + level)
    start = file_offset(data_rva)
    return image[start:start + size]


def problems(manifest_xml):
    root = ElementTree.fromstring(manifest_xml)
    found = []
    levels = [e.get("level") for e in root.iter(f"{{{ASM_V3}}}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        found.append(f"execution level {levels}, expected asInvoker")
    supported = {e.get("Id").lower() for e in root.iter(f"{{{COMPATIBILITY}}}supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        if guid not in supported:
            found.append(f"{name} not named as supported")

    def setting(namespace, name):
        values = [(e.text or "").strip().lower() for e in root.iter(f"{{{namespace}}}{name}")]
        return values[0] if len(values) == 1 else values

    if setting(SMI_2017, "gdiScaling") != "true":
        found.append(f"gdiScaling {setting(SMI_2017, 'gdiScaling')!r}, expected true")
    # GDI scaling applies to DPI-unaware windows only.
    if setting(SMI_2005, "dpiAware") != "false":
        found.append(f"dpiAware {setting(SMI_2005, 'dpiAware')!r}, expected false")
    if setting(SMI_2016, "dpiAwareness") != "unaware":
        found.append(f"dpiAwareness {setting(SMI_2016, 'dpiAwareness')!r}, expected unaware")
    for dependency in root.iter(f"{{{ASM_V1}}}assemblyIdentity"):
        if dependency.get("name") == "Microsoft.Windows.Common-Controls":
            found.append("a Common Controls dependency: the controls would change their look")
    return found


def main():
    with open(sys.argv[1], "rb") as stream:
        image = stream.read()
    manifest = resource(image, RT_MANIFEST, MANIFEST_ID)
    if manifest is None:
        print(f"FAIL {sys.argv[1]} carries no manifest (resource 24/1)")
        return 1
    found = problems(manifest)
    for problem in found:
        print(f"FAIL {problem}")
    if not found:
        print(f"ok   {sys.argv[1]}: asInvoker, Windows 7 to 11, DPI-unaware with GDI scaling, "
              "no Common Controls 6")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
