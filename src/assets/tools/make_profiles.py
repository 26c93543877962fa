#!/usr/bin/env python3
"""Writes the built-in machine profiles (files/profile/*.yaml) from the
tables of the machine builder: models, memory areas and ROM images, slot
cards, layers and voices. Run it again after changing a table.
"""
import os
import sys

FONTS = ["fonts/appleiifancyfont.yaml", "fonts/appleiiscififont.yaml",
         "fonts/osdfont.yaml", "fonts/appleiialtairfont.yaml"]

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_defaults import HGR, LORES, TEXT  # noqa: E402  (the start-up colours)

# The renderer's sixteen colours; a layer the start-up colours leave alone
# keeps them.
PALETTE = [(0, 0, 0, 0), (224, 0, 48, 255), (0, 0, 128, 255), (255, 0, 255, 255),
           (0, 128, 0, 255), (128, 128, 128, 255), (47, 149, 229, 255), (171, 171, 255, 255),
           (128, 80, 0, 255), (255, 80, 0, 255), (192, 192, 192, 255), (255, 161, 234, 255),
           (0, 255, 0, 255), (255, 255, 0, 255), (64, 255, 144, 255), (255, 255, 255, 255)]

VOICES = ["tone", "beep", "speaker", "musicl", "musicr", "psgnoise0c0", "psgtones0c0v0",
          "psgtones0c0v1", "psgtones0c0v2", "psgnoise0c1", "psgtones0c1v0", "psgtones0c1v1",
          "psgtones0c1v2", "cassette"]
CUSTOM = "WAVE=CUSTOM:VOLUME=1.0:ADSR=0,0,0,0"


def instrument(name, lopass):
    if name == "tone":
        return "WAVE=SAWTOOTH:VOLUME=1.0:ADSR=0,0,1,1"
    if name == "beep":
        return "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,100,1"
    if name == "speaker":
        return CUSTOM + (":LOPASS=1000" if lopass else "")
    if name.startswith("psgnoise"):
        return "WAVE=NOISE:VOLUME=1.0:ADSR=0,0,1,1"
    if name.startswith("psgtones"):
        return "WAVE=SQUARE:VOLUME=1.0:ADSR=0,0,1,1"
    if name == "boom":
        return "WAVE=NOISE:VOLUME=1.0:ADSR=0,0,0,0"
    return CUSTOM


def hexa(v):
    return "0x%x" % v


class Doc:
    def __init__(self):
        self.lines = ["%YAML 1.1", "---"]

    def add(self, depth, text):
        self.lines.append("  " * depth + text)


# The Spectrum's eight colours and their bright forms (black transparent).
ZX = [(0, 0, 0, 0), (0, 0, 192, 255), (192, 0, 0, 255), (192, 0, 192, 255),
      (0, 192, 0, 255), (0, 192, 192, 255), (192, 192, 0, 255), (192, 192, 192, 255),
      (0, 0, 0, 0), (0, 0, 255, 255), (255, 0, 0, 255), (255, 0, 255, 255),
      (0, 255, 0, 255), (0, 255, 255, 255), (255, 255, 0, 255), (255, 255, 255, 255)]

# The colours each layer shows at start: the default presentation state's
# palettes, cut to the layer's sixteen entries, and the Spectrum's own for
# its screens; so reloading a layer's palette from its profile gives back
# what the screen first showed.
START = {"HGR1": HGR + PALETTE[8:], "HGR2": HGR + PALETTE[8:],
         "XGR1": (HGR + LORES)[:16], "XGR2": (HGR + LORES)[:16],
         "DHR1": LORES, "DHR2": LORES, "LOGR": LORES, "LGR2": LORES, "DLGR": LORES, "DLG2": LORES,
         "TEXT": TEXT, "TXT2": TEXT, "SCRN": ZX, "SCR2": ZX}


def palette(doc, depth, lid):
    doc.add(depth, "palette:")
    doc.add(depth + 1, "colorspace: 0")
    doc.add(depth + 1, "items:")
    for r, g, b, a in START.get(lid, PALETTE):
        doc.add(depth + 1, "- {red: %d, green: %d, blue: %d, alpha: %d}" % (r, g, b, a))


def layer(doc, lid, fmt, index, kind, base, blocks, width, height, active=False):
    doc.add(0, "- id: %s" % lid)
    doc.add(1, "format: %d" % fmt)
    doc.add(1, "index: %d" % index)
    doc.add(1, "type: %d" % kind)
    doc.add(1, "base: %s" % hexa(base))
    doc.add(1, "blocks:")
    for b, s in blocks:
        doc.add(1, "- {base: %s, size: %s}" % (hexa(b), hexa(s)))
    doc.add(1, "active: %d" % (1 if active else 0))
    doc.add(1, "width: %d" % width)
    doc.add(1, "height: %d" % height)
    doc.add(1, "bounds: {x0: 0, y0: 0, x1: %d, y1: %d}" % (width - 1, height - 1))
    palette(doc, 1, lid)


TEXT_BLOCKS = [(0x400, 0x400), (0x10400, 0x400), (0x30000, 0x400), (0x30800, 0x400)]
TXT2_BLOCKS = [(0x800, 0x400), (0x10800, 0x400), (0x31000, 0x400), (0x31800, 0x400)]
LGR2_BLOCKS = [(0x800, 0x400), (0x10800, 0x400), (0x30000, 0x400), (0x30800, 0x400)]


def apple_layers(doc):
    doc.add(0, "layers:")
    layer(doc, "TEXT", 1, 0, 0, 0x400, TEXT_BLOCKS, 80, 48, active=True)
    layer(doc, "TXT2", 1, 2, 0, 0x800, TXT2_BLOCKS, 80, 48)
    layer(doc, "MONI", 1, 1, 0, 0x3E000, [(0x3E000, 0x1000)], 80, 48)
    layer(doc, "OOSD", 1, 3, 0, 0x41000, [(0x41000, 0x1000)], 80, 48)
    layer(doc, "LOGR", 3, 0, 1, 0x400, TEXT_BLOCKS, 40, 48)
    layer(doc, "DLGR", 3, 4, 1, 0x400, TEXT_BLOCKS, 80, 48)
    layer(doc, "HGR1", 5, 1, 1, 0x2000, [(0x2000, 0x2000)], 280, 192)
    layer(doc, "HGR2", 5, 2, 1, 0x4000, [(0x4000, 0x2000)], 280, 192)
    layer(doc, "VCTR", 7, 3, 1, 0x42000, [(0x42000, 0x10000)], 280, 192)
    layer(doc, "DHR1", 8, 5, 1, 0x2000, [(0x2000, 0x2000), (0x12000, 0x2000)], 560, 192)
    layer(doc, "DHR2", 8, 6, 1, 0x4000, [(0x4000, 0x2000), (0x14000, 0x2000)], 560, 192)
    layer(doc, "XGR1", 6, 7, 1, 0x31000, [(0x31000, 0x4000)], 280, 192)
    layer(doc, "XGR2", 6, 8, 1, 0x35000, [(0x35000, 0x4000)], 280, 192)
    layer(doc, "CUBE", 9, 9, 1, 0x42000, [(0x42000, 0x10000)], 40, 40)
    layer(doc, "LGR2", 3, 10, 1, 0x800, LGR2_BLOCKS, 40, 48)
    layer(doc, "SHR1", 16, 11, 1, 0x12000, [(0x12000, 0x8000)], 640, 200)
    layer(doc, "DLG2", 3, 12, 1, 0x800, LGR2_BLOCKS, 80, 48)


def spectrum_layers(doc, model128):
    doc.add(0, "layers:")
    if model128:
        layer(doc, "TEXT", 1, 0, 0, 0x3D000, [(0x3D000, 0x1000)], 80, 48)
    else:
        layer(doc, "TEXT", 1, 0, 0, 0x400, TEXT_BLOCKS, 80, 48)
    layer(doc, "MONI", 1, 1, 0, 0x3E000, [(0x3E000, 0x1000)], 80, 48)
    layer(doc, "OOSD", 1, 2, 0, 0x41000, [(0x41000, 0x1000)], 80, 48)
    # The screen with its border (48 pixels each side) and the border's
    # colour a picture line, kept after the screen bytes.
    border = (0x42000, 0x120)
    if model128:
        layer(doc, "SCRN", 17, 3, 1, 0x14000, [(0x14000, 0x1800), (0x15800, 0x300), border], 352,
              288, active=True)
        layer(doc, "SCR2", 17, 4, 1, 0x1C000, [(0x1C000, 0x1800), (0x1D800, 0x300), border], 352,
              288, active=True)
    else:
        layer(doc, "SCRN", 17, 3, 1, 0x4000, [(0x4000, 0x1800), (0x5800, 0x300), border], 352,
              288, active=True)


def voices(doc, apple, lopass):
    doc.add(0, "brumelle:")
    names = VOICES + (["boom"] if apple else [])
    for port, name in enumerate(names):
        doc.add(0, '- {name: %s, inst: "%s", port: %d}' % (name, instrument(name, lopass), port))


def header(doc, ident, name, order, model, clocks, flags):
    doc.lines.append("--- !<tag:ambrel.local,2026:machine>")
    doc.lines = [l for l in doc.lines if l != "---"]
    doc.add(0, 'name: "%s"' % name)
    doc.add(0, "id: %s" % ident)
    doc.add(0, "sortorder: %d" % order)
    doc.add(0, "font: fonts/appleiifont.yaml")
    doc.add(0, "auxfonts:")
    for f in FONTS:
        doc.add(0, "- %s" % f)
    for f in flags:
        doc.add(0, "%s: true" % f)
    doc.add(0, "cpu:")
    doc.add(1, 'model: "%s"' % model)
    doc.add(1, "clocks: %d" % clocks)
    doc.add(1, "verticalretracecycles: 12480")
    doc.add(1, "vblankcycles: 4550")
    doc.add(1, "fps: 60")
    doc.add(1, "scancycles: 65")


def region(doc, name, base, end, **kw):
    doc.add(1, "- name: %s" % name)
    doc.add(2, "base: %s" % hexa(base))
    doc.add(2, "end: %s" % hexa(end))
    for k, v in kw.items():
        if isinstance(v, bool):
            v = "true" if v else "false"
        elif isinstance(v, int):
            v = hexa(v)
        doc.add(2, "%s: %s" % (k, v))


def area(doc, name, kind, base, size):
    doc.add(0, "- name: %s" % name)
    doc.add(1, "type: %d" % kind)
    doc.add(1, "base: %s" % hexa(base))
    doc.add(1, "size: %s" % hexa(size))
    doc.add(1, "regions:")


DISKII_ROM = "@{diskii.sectors==13,data/diskii_13s.rom,data/diskii_aw.rom}"
CARD_ROMS = {
    "diskiicard": [("slotrom", DISKII_ROM, 0, 0x100)],
    "superserialcard": [("slotrom", "data/superserial.rom", 0x700, 0x100),
                        ("exprom", "data/superserial.rom", 0, 0x700)],
    "parallel": [("slotrom", "data/parallel.rom", 0, 0x100)],
}

APPLE = [
    # file, id, name, order, cpu, rom, offsets (monitor, applesoft, cx, c8, c3), io options,
    # slots, flags, aux
    ("apple2e-en.yaml", "apple2e-en", "Apple //e Enhanced", 0, "65C02",
     "data/apple2e_enhanced_aw.rom", (0x3800, 0x1000, 0x0100, 0x0800, 0x0300), "",
     {1: "parallel", 2: "superserialcard", 4: "mockingboard", 5: "mousecard", 6: "diskiicard",
      7: "smartport"}, [], "48k"),
    ("apple2e-en-cpm.yaml", "apple2e-en-cpm", "Apple //e Enhanced With Z80 Softcard", 1, "65C02",
     "data/apple2e_enhanced_aw.rom", (0x3800, 0x1000, 0x0100, 0x0800, 0x0300), "",
     {1: "parallel", 2: "superserialcard", 4: "softcard", 6: "diskiicard", 7: "smartport"}, [],
     "64k"),
    ("apple2e.yaml", "apple2e", "Apple //e", 2, "6502", "data/apple2e.rom",
     (0x4800, 0x2000, 0x1100, 0x1800, 0x1300), "nomousetext",
     {1: "parallel", 2: "superserialcard", 4: "mockingboard", 5: "mousecard", 6: "diskiicard",
      7: "smartport"}, [], "64k"),
    ("apple2-plus.yaml", "apple2-plus", "Apple ][+", 3, "6502", "data/apple2plus.rom",
     (0x4800, 0x2000, None, None, None), "sw80,swdbl,swaux,swalt",
     {1: "parallel", 2: "superserialcard", 4: "mockingboard", 6: "diskiicard", 7: "smartport"},
     ["capsonly"], None),
    ("apple2-dsys.yaml", "apple2-dsys", "Apple ][ (autostart)", 4, "6502", "data/apple2a.rom",
     (0x2800, 0x0000, None, None, None), "sw80,swdbl,swaux,swalt",
     {1: "parallel", 2: "superserialcard", 4: "mockingboard", 6: "diskiicard", 7: "smartport"},
     ["capsonly"], None),
    ("apple2.yaml", "apple2", "Apple ][", 5, "6502", "data/apple2o.rom",
     (0x2800, 0x0000, None, None, None), "sw80,swdbl,swaux,swalt",
     {1: "parallel", 2: "superserialcard", 4: "mockingboard", 6: "diskiicard"},
     ["capsonly", "allowdisklessboot"], None),
    ("apple2c.yaml", "apple2c", "Apple //c 16K ROM", 6, "65C02", "data/apple2c_orig.rom",
     (0x3800, 0x1000, 0x0100, 0x0800, 0x0300), "",
     {1: "superserialcard", 2: "superserialcard", 4: "mousecard", 5: "mockingboard",
      6: "diskiicard", 7: "smartport"}, [], "48k"),
]


def apple(entry):
    (fn, ident, name, order, model, rom, offs, options, slots, flags, aux) = entry
    doc = Doc()
    header(doc, ident, name, order, model, 1020484, flags)
    top = 0xBFFF if aux == "48k" else 0xFFFF
    doc.add(0, "ram:")
    area(doc, "main", 0, 0x0, 0x10000)
    region(doc, "all", 0x0000, top, active=True)
    region(doc, "languagecard", 0xD000, 0xFFFF)
    region(doc, "lcbank2", 0xD000, 0xDFFF, mux=0xC000)
    if aux:
        area(doc, "aux", 1, 0x10000, 0x10000)
        region(doc, "all", 0x0000, top)
        region(doc, "languagecard", 0xD000, 0xFFFF)
        region(doc, "lcbank2", 0xD000, 0xDFFF, mux=0xC000)
    area(doc, "rom", 2, 0x20000, 0x10000)
    mon, bas, cx, c8, c3 = offs
    region(doc, "monitor", 0xF800, 0xFFFF, active=True, src=rom, srcbegin=mon, srclength=0x800)
    region(doc, "applesoft", 0xD000, 0xF7FF, active=True, src=rom, srcbegin=bas,
           srclength=0x2800)
    if cx is not None:
        region(doc, "intcxrom", 0xC100, 0xCFFF, active=False, src=rom, srcbegin=cx,
               srclength=0xF00)
        region(doc, "intc8rom", 0xC800, 0xCFFF, active=False, src=rom, srcbegin=c8,
               srclength=0x800)
        region(doc, "intc3rom", 0xC300, 0xC3FF, active=False, src=rom, srcbegin=c3,
               srclength=0x100)
    doc.add(0, "components:")
    doc.add(0, "- {type: apple2zeropage, base: 0x0, size: 256}")
    doc.add(0, "- type: apple2iochip")
    doc.add(1, "base: 0xc000")
    doc.add(1, "size: 256")
    doc.add(1, 'options: "%s"' % options)
    doc.add(1, "misc:")
    doc.add(2, "slots:")
    for n in sorted(slots):
        driver = slots[n]
        doc.add(3, "%d:" % n)
        doc.add(4, "driver: %s" % driver)
        for key, src, base, size in CARD_ROMS.get(driver, []):
            doc.add(4, '%s: {source: "%s", base: %s, size: %s}' % (key, src, hexa(base),
                                                                   hexa(size)))
        if driver == "superserialcard":
            doc.add(4, "options: {ssc.disable.telnetserver: false}")
    apple_layers(doc)
    voices(doc, True, ident in ("apple2e-en", "apple2c"))
    return fn, doc


def spectrum(fn, ident, name, order, rom, model128):
    doc = Doc()
    header(doc, ident, name, order, "Z80", 3494400,
           ["altpassthrough", "allowdisklessboot", "keyevents", "ownpicture"])
    doc.add(0, "ram:")
    if model128:
        area(doc, "main", 0, 0x0, 0x10000)
        region(doc, "block0", 0x4000, 0x7FFF, active=True, mux=0x14000)
        region(doc, "block1", 0x8000, 0xBFFF, active=True, mux=0x8000)
        region(doc, "block2", 0xC000, 0xFFFF, active=True, mux=0, forcemux=True)
        area(doc, "bank", 1, 0x0, 0x20000)
        for b in range(8):
            kw = {"mux": 0x4000 * b}
            if b == 0:
                kw["forcemux"] = True
            region(doc, str(b), 0xC000, 0xFFFF, **kw)
        area(doc, "rom", 2, 0x20000, 0x10000)
        region(doc, "basic", 0x0000, 0x3FFF, active=True, src="data/speccy1280.rom")
        region(doc, "dos", 0x0000, 0x3FFF, active=False, src="data/speccy1281.rom")
    else:
        area(doc, "main", 0, 0x0, 0x10000)
        region(doc, "all", 0x0000, 0xFFFF, active=True)
        area(doc, "rom", 2, 0x20000, 0x10000)
        region(doc, "basic", 0x0000, 0x3FFF, active=True, src=rom)
    doc.add(0, "components:")
    doc.add(0, "- type: zxspectrum")
    doc.add(1, "base: 0xff00")
    doc.add(1, "size: 0")
    if model128:
        doc.add(1, "misc:")
        doc.add(2, "config: {model: 1}")
    spectrum_layers(doc, model128)
    voices(doc, False, False)
    return fn, doc


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "files", "profile")
    if len(sys.argv) > 1:
        out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    docs = [apple(e) for e in APPLE]
    docs.append(spectrum("zx-spectrum-48k.yaml", "spectrum-48k", "ZX Spectrum 48K", 7,
                         "data/speccy48.rom", False))
    docs.append(spectrum("zx-spectrum-128k.yaml", "spectrum-48k", "ZX Spectrum 128K", 8,
                         None, True))
    docs.append(spectrum("zx-spectrum-open-48k.yaml", "spectrum-48-ose", "ZX Spectrum 48K (OpenSE)",
                         9, "data/opense.rom", False))
    for fn, doc in docs:
        with open(os.path.join(out, fn), "w", encoding="utf-8") as f:
            f.write("\n".join(doc.lines) + "\n")


if __name__ == "__main__":
    main()
