#!/usr/bin/env python3
"""Draws the 21 face pictures of the chat window's face page into assets/faces/.

Codes 101-112 and 201-209, one 24 x 24 GIF each, every one a different face:
round yellow heads with their own eyes, mouth and extras. The drawing is fixed
(no randomness), so the committed files only change when this script does.
Needs Debian's python3-pil: /usr/bin/python3 scripts/make_faces.py [OUTPUT_DIR]
"""

import os
import sys

from PIL import Image, ImageDraw

SIZE = 24
SCALE = 4  # drawn large, then reduced, for smooth edges
S = SIZE * SCALE
CODES = list(range(101, 113)) + list(range(201, 210))

SKIN = (255, 214, 64)
EDGE = (176, 120, 16)
INK = (64, 40, 16)
RED = (214, 48, 48)
BLUE = (64, 150, 230)
PINK = (250, 140, 150)
WHITE = (255, 255, 255)


def p(v):
    return int(v * SCALE)


def box(x0, y0, x1, y1):
    return [p(x0), p(y0), p(x1), p(y1)]


def eyes_dots(d):
    d.ellipse(box(7, 8, 9.5, 11), fill=INK)
    d.ellipse(box(14.5, 8, 17, 11), fill=INK)


def eyes_arcs(d):  # closed, happy
    d.arc(box(6, 8, 10, 12), 200, 340, fill=INK, width=p(1.2))
    d.arc(box(14, 8, 18, 12), 200, 340, fill=INK, width=p(1.2))


def eyes_wink(d):
    d.ellipse(box(7, 8, 9.5, 11), fill=INK)
    d.line(box(14, 10, 18, 10), fill=INK, width=p(1.2))


def eyes_big(d):
    for x in (6, 13.5):
        d.ellipse(box(x, 6.5, x + 4.5, 12), fill=WHITE, outline=INK, width=p(0.8))
        d.ellipse(box(x + 1.3, 8.5, x + 3.3, 11), fill=INK)


def eyes_cross(d):
    for x in (6.5, 14):
        d.line(box(x, 8, x + 3.5, 11.5), fill=INK, width=p(1.1))
        d.line(box(x, 11.5, x + 3.5, 8), fill=INK, width=p(1.1))


def eyes_sleepy(d):
    d.line(box(6, 10, 10, 10), fill=INK, width=p(1.2))
    d.line(box(14, 10, 18, 10), fill=INK, width=p(1.2))


def eyes_angry(d):
    eyes_dots(d)
    d.line(box(6, 6, 10, 8), fill=INK, width=p(1.2))
    d.line(box(18, 6, 14, 8), fill=INK, width=p(1.2))


def eyes_sad(d):
    eyes_dots(d)
    d.line(box(6, 8, 10, 6), fill=INK, width=p(1.2))
    d.line(box(14, 6, 18, 8), fill=INK, width=p(1.2))


def eyes_hearts(d):
    for x in (6, 13.5):
        d.ellipse(box(x, 7, x + 2.5, 9.5), fill=RED)
        d.ellipse(box(x + 2, 7, x + 4.5, 9.5), fill=RED)
        d.polygon([(p(x), p(8.6)), (p(x + 4.5), p(8.6)), (p(x + 2.25), p(12))], fill=RED)


def eyes_glasses(d):
    d.rectangle(box(5.5, 7.5, 10.5, 11.5), fill=INK)
    d.rectangle(box(13.5, 7.5, 18.5, 11.5), fill=INK)
    d.line(box(10.5, 9, 13.5, 9), fill=INK, width=p(1))


def mouth_smile(d):
    d.arc(box(7, 10, 17, 18), 20, 160, fill=INK, width=p(1.3))


def mouth_grin(d):
    d.chord(box(6.5, 11, 17.5, 19), 0, 180, fill=INK)
    d.chord(box(8, 11.5, 16, 15), 0, 180, fill=WHITE)


def mouth_frown(d):
    d.arc(box(8, 15, 16, 21), 200, 340, fill=INK, width=p(1.3))


def mouth_o(d):
    d.ellipse(box(10, 14, 14, 19), fill=INK)


def mouth_flat(d):
    d.line(box(8.5, 16, 15.5, 16), fill=INK, width=p(1.3))


def mouth_tongue(d):
    mouth_smile(d)
    d.chord(box(10.5, 15, 14.5, 20), 0, 180, fill=RED)


def mouth_wave(d):
    d.line([(p(8), p(16)), (p(10), p(15)), (p(12), p(17)), (p(14), p(15)), (p(16), p(16))],
           fill=INK, width=p(1.2))


def mouth_small(d):
    d.arc(box(10, 13, 14, 17), 20, 160, fill=INK, width=p(1.1))


def blush(d):
    d.ellipse(box(4, 12, 7, 14.5), fill=PINK)
    d.ellipse(box(17, 12, 20, 14.5), fill=PINK)


def tear(d):
    d.polygon([(p(8), p(11)), (p(6.5), p(15)), (p(9.5), p(15))], fill=BLUE)
    d.ellipse(box(6.5, 13.5, 9.5, 16.5), fill=BLUE)


def sweat(d):
    d.polygon([(p(19), p(3)), (p(17.5), p(7)), (p(20.5), p(7))], fill=BLUE)
    d.ellipse(box(17.5, 5.5, 20.5, 8.5), fill=BLUE)


def zzz(d):
    d.line([(p(16), p(2)), (p(20), p(2)), (p(16), p(6)), (p(20), p(6))], fill=BLUE, width=p(1))


def nothing(d):
    pass


# code: (head colour, eyes, mouth, extra)
FACES = {
    101: (SKIN, eyes_dots, mouth_smile, nothing),
    102: (SKIN, eyes_arcs, mouth_grin, nothing),
    103: (SKIN, eyes_wink, mouth_smile, nothing),
    104: (SKIN, eyes_dots, mouth_frown, nothing),
    105: (SKIN, eyes_big, mouth_o, nothing),
    106: (SKIN, eyes_hearts, mouth_smile, nothing),
    107: (SKIN, eyes_glasses, mouth_smile, nothing),
    108: (SKIN, eyes_dots, mouth_tongue, nothing),
    109: (SKIN, eyes_sleepy, mouth_flat, zzz),
    110: ((250, 120, 80), eyes_angry, mouth_frown, nothing),
    111: (SKIN, eyes_sad, mouth_frown, tear),
    112: (SKIN, eyes_arcs, mouth_smile, blush),
    201: (SKIN, eyes_cross, mouth_wave, nothing),
    202: (SKIN, eyes_dots, mouth_wave, sweat),
    203: (SKIN, eyes_big, mouth_small, blush),
    204: ((150, 220, 110), eyes_dots, mouth_wave, nothing),
    205: (SKIN, eyes_sleepy, mouth_small, blush),
    206: (SKIN, eyes_angry, mouth_flat, nothing),
    207: (SKIN, eyes_wink, mouth_tongue, nothing),
    208: ((255, 180, 200), eyes_hearts, mouth_grin, nothing),
    209: (SKIN, eyes_big, mouth_frown, sweat),
}


def draw(code):
    colour, eyes, mouth, extra = FACES[code]
    img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse(box(1.5, 1.5, 22.5, 22.5), fill=colour, outline=EDGE, width=p(1))
    eyes(d)
    mouth(d)
    extra(d)
    small = img.resize((SIZE, SIZE), Image.LANCZOS)
    # GIF has one transparent index and no partial transparency: put the face
    # on white and make the corners outside the head transparent.
    flat = Image.new("RGB", (SIZE, SIZE), WHITE)
    flat.paste(small, mask=small.split()[3])
    mask = small.split()[3].point(lambda a: 255 if a < 40 else 0)
    pal = flat.convert("P", palette=Image.ADAPTIVE, colors=63)
    pal.paste(63, mask=mask)
    return pal


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "faces")
    os.makedirs(out, exist_ok=True)
    for code in CODES:
        draw(code).save(os.path.join(out, "%d.gif" % code), transparency=63, optimize=False)


if __name__ == "__main__":
    main()
