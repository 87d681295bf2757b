"""The page's icons, drawn from the game's own feedback glyphs (right,
misplaced, absent) in the page's font: icon.svg for the browser's tab and
icon-192.png and icon-512.png for an installed page.

    /usr/bin/python3 make_icons.py FONT OUT_DIR
"""

import os
import struct
import sys
import zlib

from fontTools.pens.basePen import BasePen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.ttLib import TTFont

BACKGROUND = (0x10, 0x10, 0x10)
# The glyphs as the game colours them: light green, yellow, grey.
GLYPHS = ((0x221A, (0x55, 0xFF, 0x55)), (0x221E, (0xFF, 0xFF, 0x55)),
          (0x2219, (0xAA, 0xAA, 0xAA)))
SIZES = (192, 512)
CURVE_STEPS = 8


class PolygonPen(BasePen):
    """A glyph's outline as closed polygons, curves cut into short lines."""

    def __init__(self, glyph_set):
        super().__init__(glyph_set)
        self.polygons = []

    def _moveTo(self, point):
        self.polygons.append([point])

    def _lineTo(self, point):
        self.polygons[-1].append(point)

    def _qCurveToOne(self, control, point):
        start = self.polygons[-1][-1]
        for step in range(1, CURVE_STEPS + 1):
            t = step / CURVE_STEPS
            self.polygons[-1].append(tuple(
                (1 - t) ** 2 * s + 2 * (1 - t) * t * c + t * t * p
                for s, c, p in zip(start, control, point)))

    def _curveToOne(self, first, second, point):
        start = self.polygons[-1][-1]
        for step in range(1, CURVE_STEPS + 1):
            t = step / CURVE_STEPS
            self.polygons[-1].append(tuple(
                (1 - t) ** 3 * s + 3 * (1 - t) ** 2 * t * a
                + 3 * (1 - t) * t * t * b + t ** 3 * p
                for s, a, b, p in zip(start, first, second, point)))


def layout(font):
    """Each glyph's name, colour and left edge, and the row's box."""
    cmap = font.getBestCmap()
    advance = font["hmtx"][cmap[GLYPHS[0][0]]][0]
    placed = [(cmap[code], colour, index * advance)
              for index, (code, colour) in enumerate(GLYPHS)]
    width = advance * len(GLYPHS)
    top, bottom = font["hhea"].ascent, font["hhea"].descent
    return placed, width, top, bottom


def svg(font):
    placed, width, top, bottom = layout(font)
    height = top - bottom
    side = max(width, height) * 1.15
    paths = []
    for name, colour, left in placed:
        pen = SVGPathPen(font.getGlyphSet())
        font.getGlyphSet()[name].draw(pen)
        paths.append(f'<path transform="translate({left} 0)" fill="#'
                     f'{"".join(f"{c:02x}" for c in colour)}" '
                     f'd="{pen.getCommands()}"/>')
    x = (width - side) / 2
    y = -top - (side - height) / 2
    background = "".join(f"{c:02x}" for c in BACKGROUND)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="{x:.0f} {y:.0f} '
            f'{side:.0f} {side:.0f}"><rect x="{x:.0f}" y="{y:.0f}" '
            f'width="{side:.0f}" height="{side:.0f}" rx="{side / 8:.0f}" '
            f'fill="#{background}"/><g transform="scale(1 -1)">'
            + "".join(paths) + "</g></svg>\n")


def fill(pixels, size, polygons, colour, scale, shift):
    """Nonzero-winding fill of polygons, four samples down each pixel."""
    edges = []
    for polygon in polygons:
        points = [((x + shift[0]) * scale, (shift[1] - y) * scale)
                  for x, y in polygon]
        for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
    samples = 4
    for row in range(size):
        cover = [0.0] * size
        for sample in range(samples):
            y = row + (sample + 0.5) / samples
            crossings = []
            for x0, y0, x1, y1 in edges:
                if min(y0, y1) <= y < max(y0, y1):
                    crossings.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0),
                                      1 if y1 > y0 else -1))
            crossings.sort()
            winding = 0
            for (x, direction), after in zip(crossings,
                                             crossings[1:] + [(None, 0)]):
                winding += direction
                if winding != 0 and after[0] is not None:
                    for column in range(max(0, int(x)),
                                        min(size, int(after[0]) + 1)):
                        left, right = max(x, column), min(after[0], column + 1)
                        if right > left:
                            cover[column] += (right - left) / samples
        for column, amount in enumerate(cover):
            if amount > 0:
                amount = min(1.0, amount)
                at = (row * size + column) * 3
                for channel in range(3):
                    pixels[at + channel] = round(
                        pixels[at + channel] * (1 - amount)
                        + colour[channel] * amount)


def png(font, size):
    placed, width, top, bottom = layout(font)
    height = top - bottom
    side = max(width, height) * 1.15
    scale = size / side
    pixels = bytearray(BACKGROUND * (size * size))
    for name, colour, left in placed:
        pen = PolygonPen(font.getGlyphSet())
        font.getGlyphSet()[name].draw(pen)
        fill(pixels, size, pen.polygons, colour, scale,
             (left + (side - width) / 2, top + (side - height) / 2))
    rows = b"".join(b"\0" + bytes(pixels[row * size * 3:(row + 1) * size * 3])
                    for row in range(size))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    source, out = sys.argv[1:3]
    font = TTFont(source)
    with open(os.path.join(out, "icon.svg"), "w", encoding="utf-8") as file:
        file.write(svg(font))
    for size in SIZES:
        with open(os.path.join(out, f"icon-{size}.png"), "wb") as file:
            file.write(png(font, size))


if __name__ == "__main__":
    main()
