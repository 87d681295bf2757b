#!/usr/bin/python3
"""Judges a screenshot of an xterm cell by cell, as a person sees it.

    xterm_judge.py SCREENSHOT.ppm EXPECTED.json

EXPECTED holds the xterm's "columns" and "rows", its theme ("background",
"foreground", "cursor" colours as #rrggbb), where the game's area starts
("area_top", a terminal row from 1), the game's screen ("screen": rows from 1,
a text per row, or null where the text is not judged) and, optionally, the
farewell box ("box": its first and last terminal row, and "box_colours", the
colours its cells may have).

A cell's background is its most common colour; its ink is every other pixel
(a blank may have a few, from a neighbour's glyph).
The cell the cursor is on (any pixel in the cursor's colour) is not judged.
Exits 0 when all is well, 2 when the text is not where the screen has it
(ink where a blank is, or none where a character is: the picture is not drawn
yet, or stale or garbled), 1 when the text is right but a colour is wrong:
- outside the farewell box every cell has the theme's own background;
- inside it, every cell of the 80 columns has one of the box's colours;
- right of column 80 every pixel of every row is the theme's background;
- the text outside the box is drawn in the theme's own foreground.
"""

import collections
import json
import sys

AREA_COLUMNS = 80
# A glyph's edge may reach a pixel or two into the next cell; the thinnest
# glyph on the game's screens ("-") has 8 pixels of ink.
STRAY_INK = 3


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position : position + 1].isspace():
            position += 1
        if data[position : position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"{path}: not an 8-bit P6 picture")
    return int(fields[1]), int(fields[2]), data[position + 1 :]


def colour(text):
    return tuple(bytes.fromhex(text.lstrip("#")))


def hex_colour(rgb):
    return "#" + bytes(rgb).hex()


class Cells:
    def __init__(self, path, columns, rows):
        self.width, self.height, self.pixels = read_ppm(path)
        if self.width % columns or self.height % rows:
            sys.exit(f"a {self.width} x {self.height} picture is not {columns} x {rows} whole cells")
        self.cell_width = self.width // columns
        self.cell_height = self.height // rows

    def colours(self, row, column):
        """The cell's pixels' colours and how often each occurs (row and
        column from 1)."""
        counts = collections.Counter()
        left = (column - 1) * self.cell_width * 3
        for y in range((row - 1) * self.cell_height, row * self.cell_height):
            line = self.pixels[y * self.width * 3 + left : y * self.width * 3 + left + self.cell_width * 3]
            counts.update(zip(line[0::3], line[1::3], line[2::3]))
        return counts


def main():
    picture, expected_path = sys.argv[1], sys.argv[2]
    with open(expected_path) as file:
        expected = json.load(file)
    columns, rows = expected["columns"], expected["rows"]
    background, foreground, cursor = (colour(expected[name]) for name in ("background", "foreground", "cursor"))
    box = expected.get("box")
    box_colours = {colour(text) for text in expected.get("box_colours", [])}
    cells = Cells(picture, columns, rows)

    def expected_character(row, column):
        """What the game's screen holds at a terminal cell: a character, a
        blank, or None where it is not judged."""
        screen_row = row - expected["area_top"] + 1
        if column > AREA_COLUMNS or not 1 <= screen_row <= len(expected["screen"]):
            return " "
        text = expected["screen"][screen_row - 1]
        if text is None:
            return None
        return text[column - 1] if column <= len(text) else " "

    text_faults, colour_faults = [], []
    ink_colours = collections.Counter()
    cursor_cells = 0
    for row in range(1, rows + 1):
        in_box = box is not None and box[0] <= row <= box[1]
        for column in range(1, columns + 1):
            counts = cells.colours(row, column)
            if cursor in counts:
                cursor_cells += 1
                continue
            cell_background, _ = counts.most_common(1)[0]
            ink = sum(counts.values()) - counts[cell_background]
            where = f"row {row}, column {column}"
            if column > AREA_COLUMNS:
                if len(counts) > 1 or cell_background != background:
                    colour_faults.append(f"{where}: painted right of column {AREA_COLUMNS} ({hex_colour(cell_background)})")
            elif in_box and column <= AREA_COLUMNS:
                if cell_background not in box_colours:
                    colour_faults.append(f"{where}: {hex_colour(cell_background)} in the farewell box")
            elif cell_background != background:
                colour_faults.append(f"{where}: background {hex_colour(cell_background)}, not the theme's")
            elif not in_box:
                for pixel, count in counts.items():
                    if pixel != cell_background:
                        ink_colours[pixel] += count
            character = expected_character(row, column)
            if character is None:
                continue
            if character == " " and ink > STRAY_INK:
                text_faults.append(f"{where}: ink where a blank belongs")
            elif character != " " and ink <= STRAY_INK:
                text_faults.append(f"{where}: no ink where {character!r} belongs")
    if cursor_cells > 1:
        text_faults.append(f"{cursor_cells} cells hold the cursor's colour")
    if ink_colours and ink_colours.most_common(1)[0][0] != foreground:
        colour_faults.append(
            f"text drawn in {hex_colour(ink_colours.most_common(1)[0][0])}, not the theme's {hex_colour(foreground)}"
        )
    if text_faults:
        print(f"{len(text_faults)} cells differ from the game's screen:", *text_faults[:12], sep="\n  ")
        return 2
    if colour_faults:
        print(f"{len(colour_faults)} colour faults:", *colour_faults[:12], sep="\n  ")
        return 1
    return 0


sys.exit(main())
