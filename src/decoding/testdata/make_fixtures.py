#!/usr/bin/env python3
"""Writes the decoding tests' sound files into the folder given.

WAV files come from the wave module; when sox and oggenc are installed, a
sox-made WAV and an Ogg Vorbis file are made from them too. Prints the names
of the files it could not make.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def write_wav(name, rate, channels, frames):
    with wave.open(os.path.join(out, name), 'wb') as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for frame in frames:
            for v in frame:
                data += struct.pack('<h', max(-32767, min(32767, int(round(v * 32767)))))
        w.writeframes(bytes(data))


# 1 kHz sine at 22,050 Hz for 2.0 s.
write_wav('sine1k_22050.wav', 22050, 1,
          [(0.8 * math.sin(2 * math.pi * 1000 * i / 22050),) for i in range(44100)])
# A constant level for the player's gain checks: 8,820 frames at 44,100 Hz.
write_wav('level_half.wav', 44100, 1, [(16384 / 32767,)] * 8820)
# 500 Hz stereo (right inverted) for 3.9 s, the source of the Ogg file.
n = int(44100 * 3.9)
write_wav('stereo500.wav', 44100, 2,
          [(0.6 * math.sin(2 * math.pi * 500 * i / 44100),
            -0.6 * math.sin(2 * math.pi * 500 * i / 44100)) for i in range(n)])

missing = []
if shutil.which('sox'):
    subprocess.run(['sox', '-n', '-r', '22050', '-b', '16', '-c', '1',
                    os.path.join(out, 'sox1k.wav'), 'synth', '2.0', 'sine', '1000'],
                   check=True)
else:
    missing.append('sox1k.wav')
if shutil.which('oggenc'):
    subprocess.run(['oggenc', '-Q', '-q', '4', '-o', os.path.join(out, 'stereo500.ogg'),
                    os.path.join(out, 'stereo500.wav')], check=True)
else:
    missing.append('stereo500.ogg')
print(' '.join(missing))
