#!/usr/bin/env python3
"""Writes the built-in default presentation-state files (one OGDL text per
section) into files/bootsystem/boot/defaults and .../defaultsfen. The values
are the program's own documented defaults; run it again after changing one.
"""
import os
import sys

LORES = [(0, 0, 0, 0), (232, 0, 70, 255), (0, 0, 150, 255), (200, 36, 200, 255),
         (0, 128, 0, 255), (80, 80, 80, 255), (50, 100, 255, 255), (150, 130, 255, 255),
         (116, 92, 10, 255), (240, 124, 10, 255), (168, 168, 168, 255), (232, 156, 156, 255),
         (0, 255, 0, 255), (255, 255, 0, 255), (100, 180, 160, 255), (232, 232, 232, 255)]
HGR = [(0, 0, 0, 0), (66, 230, 6, 255), (186, 23, 245, 255), (232, 232, 232, 255),
       (0, 0, 0, 0), (228, 83, 4, 255), (25, 171, 249, 255), (232, 232, 232, 255)]
TEXT = [(0, 0, 0, 0), (255, 0, 78, 255), (0, 0, 228, 255), (255, 48, 255, 255),
        (0, 160, 0, 255), (100, 100, 100, 255), (60, 120, 255, 255), (170, 150, 255, 255),
        (128, 100, 12, 255), (255, 130, 12, 255), (192, 192, 192, 255), (255, 168, 168, 255),
        (64, 255, 64, 255), (255, 255, 0, 255), (130, 240, 190, 255), (255, 255, 255, 255)]
SHR = [(15, 15, 15, 0), (127, 127, 127, 255), (143, 79, 31, 255), (143, 47, 223, 255),
       (15, 15, 255, 255), (15, 159, 15, 255), (255, 127, 15, 255), (239, 15, 15, 255),
       (255, 191, 175, 255), (255, 255, 15, 255), (31, 255, 15, 255), (79, 239, 255, 255),
       (239, 191, 255, 255), (127, 143, 255, 255), (207, 207, 207, 255), (255, 255, 255, 255)]


class Tree:
    def __init__(self):
        self.children = []  # (name, Tree) in order; leaf values may repeat

    def child(self, name):
        for n, t in self.children:
            if n == name:
                return t
        t = Tree()
        self.children.append((name, t))
        return t

    def set(self, key, *values):
        node = self
        for part in key.split("."):
            node = node.child(part)
        for v in values:
            node.children.append((str(v), Tree()))

    def color(self, key, rgba, offset=0, depth=0):
        self.set(key + ".rgba", *rgba)
        self.set(key + ".offset", offset)
        self.set(key + ".depth", depth)

    def palette(self, key, colors, depth=0):
        self.set(key + ".size", len(colors))
        for i, c in enumerate(colors):
            self.color(f"{key}.color{i}", c, 0, depth)

    def text(self, depth=0):
        out = []
        for name, child in self.children:
            out.append("  " * depth + name + "\n")
            out.append(child.text(depth + 1))
        return "".join(out)


def sections(fen):
    video = Tree()
    v = "init.video."
    video.set(v + "layerpos", 0, 0, 0)
    video.set(v + "hgrmode", 2)
    video.set(v + "hgrntsc", 1 if fen else 0)
    if fen:
        video.set(v + "vertblend", 1)
    video.set(v + "shrmode", 2)
    video.set(v + "zxmode", 2)
    video.set(v + "grmode", 1)
    video.set(v + "dhgrmode", 2)
    video.set(v + "dhgrenhanced", 0)
    video.set(v + "voxeldepth", 1)
    video.set(v + "tintmode", 0)
    video.set(v + "light.ambient", 1)
    video.set(v + "light.diffuse", 1)
    video.set(v + "scanline", 0.7777777)
    video.set(v + "fullscreen", 0)
    video.set(v + "font", 0)
    video.color("init.bgcolor", (0, 0, 0, 0))
    video.set("init.aspect", 1.458)
    video.set("init.backdrop.source", "backdrop.png")
    video.set("init.backdrop.opacity", 1)
    video.set("init.backdrop.zoom", 16)
    video.set("init.backdrop.zrat", 0)
    video.set("init.backdrop.camtrack", 0)
    video.set("init.backdrop.position", 699.84, 480, -699.84)
    video.set("init.overlay.source", "overlay.png")

    palette = Tree()
    palette.palette(v + "hgrpalette", HGR)
    palette.palette(v + "dhgrpalette", LORES)
    palette.palette(v + "xgrpalette", HGR + LORES)
    palette.palette(v + "lorespalette", LORES)
    palette.palette(v + "dlorespalette", LORES)
    palette.palette(v + "textpalette", TEXT)
    palette.palette(v + "superhirespalette", SHR, depth=20)

    camera = Tree()
    c = "init.camera."
    camera.set(c + "position", 699.84, 480, 13632)
    camera.set(c + "lookat", 699.84, 480, 0)
    camera.set(c + "angle", "-0", "-0", "-0")
    camera.set(c + "zoom", 16)
    camera.set(c + "fov", 60)
    camera.set(c + "near", 12750)
    camera.set(c + "far", 14750)
    camera.set(c + "panx", 0)
    camera.set(c + "pany", 0)

    audio = Tree()
    audio.set("init.speaker.volume", 0.5)
    audio.set("init.mockingboard.psg0balance", -0.5)
    audio.set("init.mockingboard.psg1balance", 0.5)
    audio.set("init.music.source", "music.ogg")
    audio.set("init.music.leadin", 0)
    audio.set("init.music.fadein", 0)

    inp = Tree()
    inp.set("init.mouse", 0)
    inp.set("init.joystick.axis0", 0)
    inp.set("init.joystick.axis1", 1)
    inp.set("init.uppercase", 0)

    hardware = Tree()
    hardware.set("init.apple2.disk.nowarp", 0)

    control = Tree()
    control.set("init.controlprograms", '"control,control2,control3,control4"')

    return {"video": video, "palette": palette, "camera": camera, "audio": audio,
            "input": inp, "hardware": hardware, "control": control}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "files", "bootsystem", "boot")
    for folder, fen in (("defaults", False), ("defaultsfen", True)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, tree in sections(fen).items():
            with open(os.path.join(root, folder, name + ".cfg"), "w", newline="\n") as f:
                f.write(tree.text())


if __name__ == "__main__":
    sys.exit(main())
