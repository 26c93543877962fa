#!/usr/bin/env python3
"""Independent computations of synthesiser waveforms and envelopes.

Prints one line per case: a name followed by its values. The C++ tests
compare their rendered samples with these numbers.
"""
import math
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def adsr(rate, a, d, s, r, samples):
    """The ADSR envelope after a trigger, at most 0.01 change per sample."""
    ms_per = 1000.0 / rate
    ag = 0.0 if a < 1 else 1.0 / a
    dg = 0.0 if d < 1 else 1.0 / (3.0 * d)
    sv = 2.0 / 3.0 if d >= 1 else 1.0
    rg = 0.0 if r < 1 else sv / r
    t, last, out = 0.0, 0.0, []
    for _ in range(samples):
        if t >= a + d + s:
            lvl = sv - (t - a - d - s) * rg
        elif t >= a + d:
            lvl = sv
        elif t >= a:
            lvl = 1 - (t - a) * dg
        else:
            lvl = t * ag
        lvl = min(max(lvl, 0.0), 1.0)
        t += ms_per
        v = f32(lvl)
        if v - last > f32(0.01):
            v = f32(last + f32(0.01))
        elif last - v > f32(0.01):
            v = f32(last - f32(0.01))
        last = v
        out.append(v)
    return out


def levels():
    vt = [0.0] * 32
    vt[31] = 1.0
    for i in range(30, 0, -1):
        vt[i] = f32(vt[i + 1] / f32(1.1885022))
    vt[0] = 0.0
    return vt


def shape13(p, samples):
    """AY shape 13 (rise, then hold) at ramp length p, 0.004 per sample."""
    vt, last, out = levels(), 0.0, []
    inv = f32(1.0 / p)
    for t in range(samples):
        a = f32(inv * t) if t < p else 1.0
        target = vt[min(31, int(f32(31 * a)))]
        if target - last > f32(0.004):
            v = f32(last + f32(0.004))
        elif last - target > f32(0.004):
            v = f32(last - f32(0.004))
        else:
            v = target
        last = v
        out.append(v)
    return out


def lowpass_step(cutoff, rate, zeros, ones):
    rc = f32(1.0 / f32(cutoff * 2 * f32(3.1415927)))
    dt = f32(1.0 / rate)
    alpha = f32(dt / f32(rc + dt))
    mem, out = [], []
    for x in [0.0] * zeros + [1.0] * ones:
        mem.append(x)
        mem = mem[-10:]
        if len(mem) < 10:
            out.append(x)
            continue
        y = mem[0]
        for i in range(1, 10):
            y = f32(y + f32(alpha * f32(mem[i] - y)))
        out.append(min(max(y, -1.0), 1.0))
    return out[zeros:]


def sawtooth(freq, rate, samples):
    """A flat-envelope sawtooth oscillator at volume 1 from its trigger: the
    band-limited sum of exact sines."""
    spc = rate / freq
    n = min(rate // (2 * int(freq)), 64)
    sn, env, out = 0.0, 0.0, []
    for _ in range(samples):
        env = f32(min(1.0, f32(env + f32(0.01))))
        sn += 1
        if sn >= spc:
            sn -= spc
        theta = (sn / spc) * 2 * math.pi
        if theta > 2 * math.pi:
            theta -= 2 * math.pi
        s = 0.0
        for k in range(1, n + 1):
            s += math.sin(k * theta) / k
        out.append(f32(f32(env * f32(s)) * 1.0))
    return out


def line(name, values):
    print(name, ' '.join(repr(v) for v in values))


line('adsr_10_20_100_50', adsr(44100, 10, 20, 100, 50, 44100 * 200 // 1000))
line('levels', levels())
line('shape13_p100', shape13(100, 150))
line('lowpass_100hz_step', lowpass_step(100, 44100, 20, 12))
line('sawtooth_440', sawtooth(440.0, 44100, 120))
