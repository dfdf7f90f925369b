#!/usr/bin/env python3
"""Drives the running Sorvane window with real input on a headless display, checks what each step
did, and saves screenshots: the product search, the first switch to shop search, an open credit
picker, and the shop search after a search for 手机 with a reversed range of credit.

    demo-tour.py SHOTS_DIR SORVANE_PID SITE_LOG SITE_PORT

SITE_LOG is the demo site's standard error, where it writes one line per request. Every step waits
for what it should bring about (a window's geometry, a popup, a request at the site, a screen that
has stopped changing), with a bound; the tour fails, saying which step, when one does not come."""
import ctypes
import os
import re
import subprocess
import sys
import time
import urllib.parse
import urllib.request

BOUND = 30  # seconds for any one step: a loaded machine is slow, not broken
FRAME_LEFT, FRAME_TOP = 3, 29  # the skin's border and caption bar
STRIP = 17  # the shop-search panel lies below the tab strip
KEYWORD = "手机"
START_PATH = "/index2.html"
SEARCH_PATH = "/soft/pelund/shop.php"
# The range the search asks for, from the reversed one chosen: four golden crowns below, two
# hearts above. Neither is a picker's first choice.
LOWER, UPPER = "2heart", "4goldencrown"


class TourFailed(Exception):
    pass


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True).stdout


def wait_for(what, predicate):
    end = time.monotonic() + BOUND
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise TourFailed(f"{what}: not within {BOUND} s")
        time.sleep(0.05)


def windows(pid):
    """The program's mapped windows, main window and popups."""
    return run("xdotool", "search", "--onlyvisible", "--pid", str(pid), check=False).split()


def geometry(win):
    info = run("xwininfo", *(["-root"] if win == "root" else ["-id", win]), check=False)
    values = [re.search(pattern + r":\s+(-?\d+)", info) for pattern in
              ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(v.group(1)) for v in values) if all(values) else None


def is_size(win, width, height):
    g = geometry(win)
    return g is not None and g[2:] == (width, height) and g[1] >= 0


def pointer():
    out = run("xdotool", "getmouselocation", "--shell")
    return tuple(int(re.search(name + r"=(\d+)", out).group(1)) for name in ("X", "Y"))


def click(x, y):
    # A --sync move to where the pointer already is waits for a motion that never comes.
    if pointer() != (x, y):
        run("xdotool", "mousemove", str(x), str(y))
        wait_for(f"the pointer at {x}, {y}", lambda: pointer() == (x, y))
    run("xdotool", "click", "1")


def bind_keysyms(text):
    """Gives each character of text a key of its own in the X keymap, for the whole session.
    xdotool would otherwise map a spare key for each character and undo it at once; a client
    that reads the keymap after that, as a busy one does, receives no character at all."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    xlib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                         ctypes.POINTER(ctypes.c_int)]
    xlib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                            ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
    for name in ("XDisplayKeycodes", "XSync", "XCloseDisplay", "XFree"):
        getattr(xlib, name).argtypes = {
            "XDisplayKeycodes": [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_int)],
            "XSync": [ctypes.c_void_p, ctypes.c_int],
            "XCloseDisplay": [ctypes.c_void_p],
            "XFree": [ctypes.c_void_p],
        }[name]
    dpy = xlib.XOpenDisplay(None)
    if not dpy:
        raise TourFailed("cannot open the display")
    low, high, per = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    xlib.XDisplayKeycodes(dpy, ctypes.byref(low), ctypes.byref(high))
    count = high.value - low.value + 1
    syms = xlib.XGetKeyboardMapping(dpy, low.value, count, ctypes.byref(per))
    spare = [low.value + i for i in range(count)
             if not any(syms[i * per.value + j] for j in range(per.value))]
    xlib.XFree(syms)
    if len(spare) < len(text):
        raise TourFailed("no spare keys in the keymap")
    for char, keycode in zip(text, reversed(spare)):
        keysym = (ctypes.c_ulong * 1)(0x01000000 + ord(char))  # the Unicode keysym
        xlib.XChangeKeyboardMapping(dpy, keycode, 1, keysym, 1)
    xlib.XSync(dpy, 0)
    xlib.XCloseDisplay(dpy)


def requests(log):
    """The request targets the demo site has logged, by host."""
    with open(log, encoding="utf-8", errors="replace") as f:
        return [tuple(line.split()[2:4]) for line in f if line.startswith("demo-site: GET ")]


def pictures_of(port, host, target):
    with urllib.request.urlopen(f"http://{host}:{port}{target}", timeout=BOUND) as page:
        html = page.read().decode("utf-8", "replace")
    return set(re.findall(r'src="(/img/[^"]+)"', html))


def wait_for_pictures(log, port, host, target):
    wanted = pictures_of(port, host, target)
    wait_for(f"the pictures of {target}",
             lambda: wanted <= {t for h, t in requests(log) if h == f"{host}:{port}"})


def screen():
    return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


def shot(path):
    """Saves the screen once it has stopped changing: two captures in a row alike."""
    root = geometry("root")
    last = [screen()]

    def settled():
        now = screen()
        same, last[0] = now == last[0], now
        return same

    wait_for(f"a still screen for {os.path.basename(path)}", settled)
    subprocess.run(["convert", "-size", f"{root[2]}x{root[3]}", "-depth", "8", "rgb:-", path],
                   input=last[0], check=True, capture_output=True)
    if not os.path.isfile(path) or os.path.getsize(path) == 0:
        raise TourFailed(f"{path} was not written")
    print("saved", path)


def popup(pid, main):
    others = [w for w in windows(pid) if w != main]
    return others[-1] if others else None


def tour(shots, pid, log, port):
    bind_keysyms(KEYWORD)
    main = wait_for("the window's first placement at 989 x 685",
                    lambda: next((w for w in windows(pid) if is_size(w, 989, 685)), None))
    wait_for_pictures(log, port, "127.0.0.1", START_PATH)
    shot(os.path.join(shots, "product.png"))

    x, y, _, _ = geometry(main)
    cx, cy = x + FRAME_LEFT, y + FRAME_TOP
    strip = cy + STRIP
    lower = (cx + 218 + 56, strip + 12)
    keyword, search = (cx + 52 + 50, strip + 12), (cx + 458 + 26, strip + 13)

    click(cx + 80, cy + 8)  # the shop-search tab
    wait_for("shop search at 521 x 467", lambda: is_size(main, 521, 467))
    shot(os.path.join(shots, "shop-first.png"))

    click(*lower)
    wait_for("the lower picker's list", lambda: popup(pid, main))
    shot(os.path.join(shots, "picker-open.png"))
    run("xdotool", "key", "Escape")
    wait_for("the picker's list to close", lambda: popup(pid, main) is None)

    # The keyword, then a reversed range from the keyboard: Tab goes on to the lower picker and
    # the upper one, where End, Up choose four golden crowns and Home, Down two hearts. The
    # search puts the range in order.
    click(*keyword)
    run("xdotool", "type", "--delay", "50", KEYWORD)
    run("xdotool", "key", "Tab", "End", "Up", "Tab", "Home", "Down")
    before = len(requests(log))
    click(*search)
    host = f"127.0.0.2:{port}"
    searches = lambda: [t for h, t in requests(log)[before:] if h == host and
                        t.startswith(SEARCH_PATH)]
    target = wait_for("the search at the demo site", searches)[0]
    quoted = urllib.parse.quote(KEYWORD, safe="")
    expected = f"{SEARCH_PATH}?k={quoted}&&sc={LOWER}&ec={UPPER}"
    if target != expected:
        raise TourFailed(f"the search asked for {target}, not {expected}")
    wait_for_pictures(log, port, "127.0.0.2", target)
    shot(os.path.join(shots, "shop-search.png"))
    print(f"the demo site received the search for {KEYWORD}: {target}")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    shots, pid, log, port = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    try:
        tour(shots, pid, log, port)
    except (TourFailed, subprocess.CalledProcessError, OSError) as e:
        sys.exit(f"demo-tour: {e}")


if __name__ == "__main__":
    main()
