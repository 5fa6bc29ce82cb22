#!/usr/bin/env python3
"""The README's pictures of the real window, driven one command at a time.

window-shots.sh starts tormello-host (its snowplow simulator in a storm
under way on a fixed morning) and calls this once per device with the
window's command line. The script reads the window's own screenshots to
find where to tap: a point of a main road away from other roads, and the
snowplow marker once it is placed.

    window-shots.py OUT-DIR SUFFIX all|map -- WINDOW-COMMAND...

"all" takes the first start, the legend, search, follow-me, the weather and
the contacts as well; "map" only the map's four pictures.
"""
import json
import os
import struct
import subprocess
import sys
import time
import zlib


def read_png(path):
    """Width, height and a row-major list of (r, g, b) rows of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG")
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        length, tag = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace:
                raise ValueError(path + ": only 8-bit, non-interlaced pictures")
        elif tag == b"IDAT":
            idat += body
        at += 12 + length
    channels = {2: 3, 6: 4}[kind]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        filt, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if filt == 1:
                line[i] = (line[i] + a) & 255
            elif filt == 2:
                line[i] = (line[i] + b) & 255
            elif filt == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif filt == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def is_marker(c):
    r, g, b = c
    return abs(r - 0xF2) < 24 and abs(g - 0x8C) < 30 and b < 60


def is_road(c):
    return max(c) - min(c) > 60 and not is_marker(c)


def is_main_road(c):
    # The high-priority colour, a purple, over the light basemap.
    r, g, b = c
    return is_road(c) and r > g + 40 and b > g + 30


class Window:
    def __init__(self, command):
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def run(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("the window is gone, at: " + command)
        return json.loads(line)

    def texts(self):
        return "|".join(self.run("texts").get("texts", []))

    def until(self, probe, timeout=40):
        end = time.time() + timeout
        while time.time() < end:
            value = probe()
            if value:
                return value
            self.run("wait 250")
        raise RuntimeError("timed out; the screen says: " + self.texts())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def view_port(w):
    """Top and bottom of the map, in stage pixels: under the toolbar, over the tab bar."""
    found = {}

    def walk(n):
        b = n.get("bounds")
        if b and n.get("name") == "toolbar":
            found["top"] = b[1] + b[3]
        if b and n.get("name") == "navbar":
            found["bottom"] = b[1]
        for c in n.get("children", []):
            walk(c)

    walk(w.run("tree")["tree"])
    return found["top"], found["bottom"]


def lonely_main_road_points(shot, top, bottom):
    """Points of a main road with no other road within reach, nearest the centre first."""
    width, height, px = read_png(shot)
    reach = 9
    cx, cy = width / 2, (top + bottom) / 2
    found = []
    for y in range(int(top) + 40, int(bottom) - 60, 3):
        for x in range(40, width - 40, 3):
            if not is_main_road(px[y][x]):
                continue
            clear = all(not is_road(px[y + dy][x + dx]) or is_main_road(px[y + dy][x + dx])
                        for dy in range(-reach, reach + 1, 2)
                        for dx in range(-reach, reach + 1, 2))
            if clear:
                found.append(((x - cx) ** 2 + (y - cy) ** 2, x, y))
    found.sort()
    # One point per neighbourhood: a tap on the same road again tells nothing new.
    chosen = []
    for _, x, y in found:
        if all((x - a) ** 2 + (y - b) ** 2 > 80 ** 2 for a, b in chosen):
            chosen.append((x, y))
    return chosen


def marker_on_screen(shot, top, bottom):
    width, _, px = read_png(shot)
    hits = [(x, y) for y in range(int(top), int(bottom)) for x in range(width)
            if is_marker(px[y][x])]
    if len(hits) < 40:
        return None
    return (sum(x for x, _ in hits) / len(hits), sum(y for _, y in hits) / len(hits))


def shoot(out, suffix, command, extras):
    w = Window(command)
    shot = lambda name: w.run("screenshot " + os.path.join(out, name + suffix + ".png"))
    work = os.path.join(out, ".probe" + suffix + ".png")
    try:
        w.until(lambda: "Prosegui" in w.texts())
        w.run("tap \"Prosegui\"")
        w.run("wait 600")
        if extras:
            shot("registrazione")
        w.run("tap \"Prosegui\"")
        w.until(lambda: "Copertura del servizio" in w.texts())
        w.run("wait 1500")
        if extras:
            shot("legenda")
        w.run("tap \"Copertura del servizio\"")
        w.until(lambda: not w.run("state")["state"].get("mapIsOnBitmapMode", True))
        w.run("wait 4000")
        shot("window")
        top, bottom = view_port(w)
        w.run("screenshot " + work)
        # A main road whose card tells a last and a next passage, and so
        # offers to locate the snowplow.
        located = False
        for x, y in lonely_main_road_points(work, top, bottom)[:8]:
            w.run("tap %d %d" % (x, y))
            try:
                w.until(lambda: "Informazioni sul" in w.texts(), 8)
            except RuntimeError:
                continue
            w.run("tap \"Informazioni sul\"")
            w.run("wait 1500")
            if "Localizza" in w.texts():
                located = True
                break
            w.run("tap \"Chiudi\"")
            w.run("wait 800")
        if not located:
            raise RuntimeError("no main road offered its snowplow")
        shot("window-street-card")
        w.run("tap \"Localizza\"")
        w.run("wait 3500")
        shot("window-snowplow")
        w.run("screenshot " + work)
        marker = marker_on_screen(work, top, bottom)
        if not marker:
            raise RuntimeError("no snowplow marker on the map")
        w.run("tap %d %d" % marker)
        w.until(lambda: "si trova in" in w.texts(), 10)
        w.run("wait 800")
        shot("window-marker-popup")
        w.run("tap \"OK\"")
        w.run("wait 800")
        if extras:
            field = "toolbarContainer/toolbar/searchToolbar/label_txt"
            w.run("type %s roma" % field)
            w.run("wait 1000")
            shot("search-list")
            w.run("tap toolbarContainer/toolbar/autocompList/autoCompContainer/row_0")
            w.run("wait 4000")
            shot("search-chosen")
            # Follow-me with two positions from the window's position source
            # near the map's centre: the second places the my-position marker.
            w.run("tap toolbarContainer/toolbar/searchToolbar/followme_btn")
            w.run("wait 1000")
            lat, lng = w.run("state")["state"]["mapOptions"].get("center", [44.7, 10.6])
            w.run("position %.5f %.5f 2" % (lat + 0.004, lng + 0.006))
            w.run("wait 2500")
            w.run("position %.5f %.5f 2" % (lat + 0.0045, lng + 0.0065))
            w.run("wait 3500")
            shot("follow-me")
            w.run("tap toolbarContainer/toolbar/searchToolbar/followme_btn")
            w.run("tap \"Meteo\"")
            w.until(lambda: "Mattina" in w.texts(), 15)
            w.run("wait 1000")
            shot("meteo")
            w.run("tap \"Contatti\"")
            w.run("wait 2000")
            shot("contatti")
    finally:
        if os.path.exists(work):
            os.remove(work)
        w.close()


def main():
    args = sys.argv[1:]
    split = args.index("--")
    out, suffix, extras = args[0], args[1], args[2] == "all"
    shoot(out, suffix, args[split + 1:], extras)


if __name__ == "__main__":
    main()
