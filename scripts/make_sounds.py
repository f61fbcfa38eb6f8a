#!/usr/bin/env python3
"""Writes the console's notification sounds into assets/sounds/.

1.wav: a short, soft two-tone chime for a visitor's message.
2.wav: a slightly longer, rising three-note chime for a new chat request.
3.wav: two quick low knocks for a visitor's message in a chat not on screen.

All are 16-bit PCM mono at 22050 Hz. The output is the same on every run (no
randomness, fixed rounding), so the committed files only change when this script
does. Run: python3 scripts/make_sounds.py [OUTPUT_DIR]
"""

import math
import os
import struct
import sys
import wave

RATE = 22050


def note(freq, start, length, total, peak):
    """One bell-like note: a sine with a quiet octave, 8 ms attack, exponential decay."""
    out = [0.0] * total
    first = int(start * RATE)
    count = int(length * RATE)
    attack = int(0.008 * RATE)
    for i in range(count):
        if first + i >= total:
            break
        t = i / RATE
        env = min(1.0, i / attack) * math.exp(-t * 6.0 / length)
        # A short fade at the very end so the note never stops on a click.
        tail = count - i
        if tail < 200:
            env *= tail / 200
        s = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
        out[first + i] = peak * env * s / 1.25
    return out


def render(notes, seconds):
    total = int(seconds * RATE)
    mix = [0.0] * total
    for freq, start, length, peak in notes:
        for i, v in enumerate(note(freq, start, length, total, peak)):
            mix[i] += v
    top = max(1e-9, max(abs(v) for v in mix))
    scale = min(1.0, 0.9 / top)
    return [int(round(v * scale * 32767)) for v in mix]


def write(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets", "sounds")
    os.makedirs(out, exist_ok=True)
    # E6 then C6, quiet: a message arrived.
    message = render([(1318.5, 0.0, 0.22, 0.35), (1046.5, 0.12, 0.30, 0.35)], 0.45)
    # C5, E5, G5 rising: someone asks for a chat.
    new_chat = render([(523.25, 0.0, 0.28, 0.5), (659.25, 0.14, 0.28, 0.5), (783.99, 0.28, 0.40, 0.55)], 0.70)
    write(os.path.join(out, "1.wav"), message)
    write(os.path.join(out, "2.wav"), new_chat)
    # G4 twice, short and low: a message in a chat the agent is not looking at.
    elsewhere = render([(392.0, 0.0, 0.12, 0.5), (392.0, 0.16, 0.16, 0.5)], 0.40)
    write(os.path.join(out, "3.wav"), elsewhere)


if __name__ == "__main__":
    main()
