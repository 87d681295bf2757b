"""The page's font: DejaVu Sans Mono cut to the glyphs the game draws, as
WOFF2.

    /usr/bin/python3 subset_font.py FONT GLYPH_TABLE OUT

GLYPH_TABLE is the C++ file that holds the code page 437 table (`kGlyphs`,
one Unicode value a line); the font keeps those 256 glyphs, the cursor's
block and the replacement character. The infinity sign (a misplaced
character in the feedback) is drawn narrower than DejaVu draws it, so that
several of them side by side stay apart and can be counted.
"""

import re
import sys

from fontTools import subset
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

INFINITY = 0x221E
INFINITY_WIDTH = 0.7  # of the cell's width
EXTRA = (0x2588, 0xFFFD)


def table_glyphs(path):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    table = re.search(r"kGlyphs\s*=\s*\{(.*?)\};", text, re.S)
    if not table:
        sys.exit(f"subset_font.py: no kGlyphs table in {path}")
    body = re.sub(r"//[^\n]*", "", table.group(1))
    values = [int(value, 16) for value in re.findall(r"0x([0-9A-Fa-f]+)",
                                                     body)]
    if len(values) != 256:
        sys.exit(f"subset_font.py: {len(values)} glyphs in {path}, not 256")
    return values


def narrow(font, code, share):
    """Scales one glyph's outline across, about the middle of its cell."""
    name = font.getBestCmap()[code]
    advance = font["hmtx"][name][0]
    recording = DecomposingRecordingPen(font.getGlyphSet())
    font.getGlyphSet()[name].draw(recording)
    pen = TTGlyphPen(None)
    middle = advance / 2
    recording.replay(TransformPen(pen, (share, 0, 0, 1,
                                        middle * (1 - share), 0)))
    glyph = pen.glyph()
    font["glyf"][name] = glyph
    glyph.recalcBounds(font["glyf"])
    font["hmtx"][name] = (advance, glyph.xMin)


def main():
    source, glyph_table, out = sys.argv[1:4]
    font = TTFont(source)
    codes = sorted(set(table_glyphs(glyph_table)) | set(EXTRA))
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = []
    options.name_IDs = [0, 1, 2, 3, 4, 5, 6]
    options.hinting = False
    options.drop_tables += ["FFTM"]
    options.desubroutinize = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=codes)
    subsetter.subset(font)
    narrow(font, INFINITY, INFINITY_WIDTH)
    font.flavor = "woff2"
    font.save(out)


if __name__ == "__main__":
    main()
