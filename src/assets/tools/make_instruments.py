#!/usr/bin/env python3
"""Writes the tracker's sixteen built-in instruments as instrument files
(compact JSON, keys in the order the tracker writes them, false and 0
left out) from the table below.

usage: make_instruments.py <output instruments folder>
"""
import json
import os
import sys

# number, name, voice fields that are set
INSTRUMENTS = [
    (0x0, "piano", dict(useTone=True, useEnv=True, envCoarse=16, amp=15)),
    (0x1, "organ", dict(useTone=True, noiseFreq=31, amp=13)),
    (0x2, "flute", dict(useTone=True, useEnv=True, envCoarse=160, amp=15)),
    (0x3, "guitar", dict(useTone=True, useEnv=True, envCoarse=4, amp=15)),
    (0x4, "bell", dict(useTone=True, noiseFreq=31, useEnv=True, envCoarse=64, amp=15)),
    (0x5, "toy piano", dict(useTone=True, useEnv=True, envCoarse=2, amp=15)),
    (0x6, "xylophone", dict(useTone=True, useNoise=True, useEnv=True, envCoarse=9, amp=15)),
    (0x7, "celesta", dict(useTone=True, noiseFreq=31, useEnv=True, envCoarse=80, amp=15)),
    (0x8, "bass drum", dict(useNoise=True, noiseFreq=31, useEnv=True, envCoarse=3, amp=15)),
    (0x9, "snare", dict(useNoise=True, noiseFreq=16, useEnv=True, envCoarse=10, amp=15)),
    (0xA, "hat", dict(useNoise=True, noiseFreq=4, useEnv=True, envCoarse=2, amp=15)),
    (0xB, "crash", dict(useNoise=True, useEnv=True, envCoarse=64, amp=15)),
    (0xC, "static", dict(useNoise=True, noiseFreq=16, amp=15)),
    (0xD, "wubwub", dict(useTone=True, noiseFreq=31, useEnv=True, envCoarse=5, envShape=14, amp=15)),
    (0xE, "ocean waves", dict(useNoise=True, useEnv=True, envCoarse=39, envShape=14, amp=15)),
    (0xF, "swell", dict(useTone=True, noiseFreq=31, useEnv=True, envCoarse=31, envShape=13, amp=15)),
]

ORDER = ["useTone", "useNoise", "noiseFreq", "useEnv", "envCoarse", "envFine", "envShape", "amp"]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for number, name, voice in INSTRUMENTS:
        osc = {k: voice[k] for k in ORDER if voice.get(k)}
        doc = {"instrumentName": name, "Oscillators": osc}
        with open(os.path.join(out, "%.2x_%s.snd" % (number, name)), "w") as f:
            f.write(json.dumps(doc, separators=(",", ":")))


if __name__ == "__main__":
    main()
