"""Writes a Windows icon file from an indexed PNG (bit depth 4, up to 16 colours),
keeping its palette: the program's icon is one 32 x 32 image with 16 colours.

    png_to_ico.py INPUT.png OUTPUT.ico
"""

import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as stream:
        data = stream.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[position + 8:position + 8 + length]
        position += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    if depth != 4 or colour_type != 3 or interlace != 0:
        sys.exit(f"{path}: expected a non-interlaced 4-bit indexed PNG")
    palette = [chunks[b"PLTE"][i:i + 3] for i in range(0, len(chunks[b"PLTE"]), 3)]
    return width, height, palette, unfilter(zlib.decompress(chunks[b"IDAT"]), width, height)


def paeth(left, up, up_left):
    estimate = left + up - up_left
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
    return (left, up, up_left)[distances.index(min(distances))]


def unfilter(raw, width, height):
    """Rows of packed 4-bit indices, high nibble first (one byte per filter unit)."""
    row_bytes = (width + 1) // 2
    rows, previous = [], bytearray(row_bytes)
    for y in range(height):
        start = y * (row_bytes + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + row_bytes])
        for x in range(row_bytes):
            left = row[x - 1] if x else 0
            up, up_left = previous[x], (previous[x - 1] if x else 0)
            predictor = (0, left, up, (left + up) // 2, paeth(left, up, up_left))[kind]
            row[x] = (row[x] + predictor) & 0xFF
        rows.append(bytes(row))
        previous = row
    return rows


def write_ico(path, width, height, palette, rows):
    # A 4-bit DIB: rows bottom-up, each padded to 4 bytes, then an all-opaque AND mask.
    padded = lambda row, size: row + b"\0" * (-len(row) % size)
    xor_bits = b"".join(padded(row, 4) for row in reversed(rows))
    and_bits = padded(b"\0" * ((width + 7) // 8), 4) * height
    colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)
    colours += b"\0" * (64 - len(colours))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 16, 0)
    image = header + colours + xor_bits + and_bits
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 16, 0, 1, 4, len(image), 22)
    with open(path, "wb") as stream:
        stream.write(directory + entry + image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    write_ico(sys.argv[2], *read_png(sys.argv[1]))
