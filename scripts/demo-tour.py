#!/usr/bin/env python3
"""Drives the running Sorvane window with real input on a headless display and saves screenshots:
the product search, an open credit picker, and the shop search after a search."""
import os
import re
import subprocess
import sys
import time

FRAME_LEFT, FRAME_TOP = 3, 29  # the skin's border and caption bar


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


def window():
    # The window's class is the application title.
    out = run("xdotool", "search", "--classname", "^" + re.escape(sys.argv[2]) + "$",
              check=False).split()
    return out[-1] if out else None


def geometry(win):
    info = run("xwininfo", "-id", win)
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    return x, y, w, h


def wait_for(predicate, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise SystemExit("demo-tour: timed out")


def shot(path):
    run("import", "-window", "root", path)
    print("saved", path)


def click(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")


def main():
    shots = sys.argv[1]
    win = wait_for(window)
    # The first placement makes the window 989 x 685 on the screen.
    wait_for(lambda: geometry(win)[2:] == (989, 685) and geometry(win)[1] >= 0)
    time.sleep(1.5)  # let the start page's pictures arrive
    shot(os.path.join(shots, "product.png"))

    x, y, _, _ = geometry(win)
    cx, cy = x + FRAME_LEFT, y + FRAME_TOP
    # Shop search: the tab label at 62, 2 in the tab strip.
    click(cx + 80, cy + 8)
    wait_for(lambda: geometry(win)[2:] == (521, 467))
    time.sleep(1.0)
    shot(os.path.join(shots, "shop-first.png"))

    strip = cy + 17  # the shop-search panel lies below the 17-pixel tab strip
    # Open the lower picker and show its list.
    click(cx + 218 + 56, strip + 12)
    time.sleep(0.6)
    shot(os.path.join(shots, "picker-open.png"))
    run("xdotool", "key", "Escape")
    time.sleep(0.3)

    # A reversed range: five golden crowns below, one heart above; then a keyword and a search.
    click(cx + 218 + 56, strip + 12)
    time.sleep(0.4)
    run("xdotool", "key", "End", "Return")
    click(cx + 341 + 56, strip + 12)
    time.sleep(0.4)
    run("xdotool", "key", "Home", "Return")
    click(cx + 52 + 50, strip + 12)
    run("xdotool", "type", "--delay", "50", "手机")
    click(cx + 458 + 26, strip + 13)
    time.sleep(2.0)
    shot(os.path.join(shots, "shop-search.png"))


if __name__ == "__main__":
    main()
