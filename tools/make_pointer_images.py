#!/usr/bin/env python3
"""Draws the program's pointer images: HAND-M.CUR (the hand shown over buttons)
and drag.ico (the pointer shown while a job-list item is carried).

Run from the repository root: python3 tools/make_pointer_images.py
Both are 32x32, 32-bit images stored in the Windows ICO/CUR container.
"""
import struct
from pathlib import Path

# '#' outline, '.' fill, ' ' transparent.
HAND = [
    "      ##                        ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..#                       ",
    "     #..###                     ",
    "     #..#..###                  ",
    "     #..#..#..##                ",
    "     #..#..#..#.#               ",
    " ### #..#..#..#..#              ",
    " #..##........#..#              ",
    " #...#...........#              ",
    "  #..#...........#              ",
    "   #.#...........#              ",
    "   #.............#              ",
    "    #............#              ",
    "    #...........#               ",
    "     #..........#               ",
    "     #.........#                ",
    "      #........#                ",
    "      #........#                ",
    "      ##########                ",
] + [" " * 32] * 10

DRAG = [
    "#                               ",
    "##                              ",
    "#.#                             ",
    "#..#                            ",
    "#...#                           ",
    "#....#                          ",
    "#.....#                         ",
    "#......#                        ",
    "#.......#                       ",
    "#........#                      ",
    "#.....#####                     ",
    "#..#..#                         ",
    "#.# #..#                        ",
    "##  #..#                        ",
    "#    #..#                       ",
    "     #..#                       ",
    "      ##   ##################   ",
    "           #................#   ",
    "           #.############...#   ",
    "           #................#   ",
    "           #.#########......#   ",
    "           #................#   ",
    "           #.###########....#   ",
    "           #................#   ",
    "           ##################   ",
] + [" " * 32] * 7

FILL = (255, 255, 255, 255)
OUTLINE = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def image_entry(rows, kind, hot_x, hot_y):
    """Returns the directory header and the BMP payload for one 32x32 image."""
    size = 32
    pixels = bytearray()
    for row in reversed(rows):  # BMP rows go bottom-up
        for ch in row.ljust(size)[:size]:
            r, g, b, a = {"#": OUTLINE, ".": FILL}.get(ch, CLEAR)
            pixels += bytes((b, g, r, a))
    mask_row = bytes(4)  # the alpha channel carries transparency; AND mask all zero
    and_mask = mask_row * size
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(pixels) + len(and_mask), 0, 0, 0, 0)
    payload = header + bytes(pixels) + and_mask
    directory = struct.pack("<HHH", 0, kind, 1)
    # For cursors the two fields after the colour count hold the hot spot.
    field1, field2 = (hot_x, hot_y) if kind == 2 else (1, 32)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, field1, field2, len(payload), 6 + 16)
    return directory + entry + payload


def main():
    out = Path("resources/appdir")
    (out / "HAND-M.CUR").write_bytes(image_entry(HAND, 2, 7, 0))
    (out / "drag.ico").write_bytes(image_entry(DRAG, 1, 0, 0))


if __name__ == "__main__":
    main()
