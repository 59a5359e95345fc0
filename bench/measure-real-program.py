#!/usr/bin/env python3
"""The program as its user meets it, measured on screen.

Starts the real program (build/bin/Pellis) under its own Xvfb (2560x1440, openbox maximizing
every normal window) on a library like a user's (written once by build/bench/bench_makelibrary
into a cache folder), each run in a fresh home, watches the screen with
build/bench/pellis_screenwatch (X DAMAGE) and reports, each as the median of several runs:

  launch        exec to the first and the last paint (the window's own content shown, then the screen quiet
                for 2 s and the main thread resting), and peak resident memory then
  search        the first keystroke typed into the search field: the grid's first and last change
  context menu  right-click on a tile: first and last change
  rating        a rating chosen from a tile's context menu: first and last change
  save          the save that follows a rating by 10 s: the window's thread's longest stretch
                of running without a pause, and its time running in all, in the 16 s after
  browse        the Browse menu clicked open
  preferences   Preferences opened by its shortcut
  folder        the largest folder chosen in the sidebar: the grid's first and last change
  page down     screen updates while Page Down is sent every 15 ms (160 keys), and per second
                until the grid stops moving (a grid shorter than 160 pages stops at its end);
                and how long after the key that reached the grid's end (or the last key) the
                grid last changed

Every figure is taken alternately from the program and from a minimal Qt window
(build/bench/pellis_floorwindow) that does the same, the floor of what any Qt window pays.
Changes of 400 pixels or less (a text cursor blinking) are not counted.

  bench/measure-real-program.py --all          every row of bench/SCALE.md's on-screen table
  bench/measure-real-program.py --movies 20000 --folders 400 --runs 3 [--absent] [--busy 4]

--busy N runs N busy loops on the first N processors the program is given (--cpus, "2-7" by
default), so that its background work competes with other work as on a busy machine. The
screen's server, window manager and watcher run on the same processors. --before PROGRAM
measures an earlier build alternately with the program and the floor; --no-window-manager
leaves every window at its own default size (launch figures only). Report `uptime` with the
figures. Needs Xvfb, openbox, xdotool and a build with libxdamage-dev.
"""

import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIN_AREA = 400
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications><application class="*" type="normal"><maximized>yes</maximized></application></applications>
</openbox_config>
"""

# Where the program's parts are in its maximized window at 2560x1440 (the default fonts of
# a Debian desktop); a change in the window's layout needs these looked at again.
PROGRAM_PLACES = {
    "tile": (236, 130),       # the first tile of the grid (a single click plays it)
    "browse": (253, 26),
    "section": (49, 76),      # "All Media", the movies section, first row of the sidebar
    "expander": (12, 76),     # its disclosure triangle
    "first folder": (60, 102),  # the row under it once open
}
# The grid's rectangle (x, y, width, height) in the same window: the search and a folder's
# choice are timed by what changes there, not by the search field or the sidebar.
PROGRAM_REGIONS = {
    "grid": (185, 76, 2375, 1364),
}


# A figure timed on the screen: its first and last change in ms (None when nothing changed)
# and whether the screen was still changing when its time ran out.
Timing = collections.namedtuple("Timing", "first last timed_out")
# Page Down: the changes while the keys were sent, how long they took, how long the grid
# moved, and how long after the key that reached the grid's end (or the last key, when
# none did) its last change came.
# The grid's redraws are the changes covering at least half of it (a page drawn anew), apart
# from the single tiles whose pictures arrive.
PageDown = collections.namedtuple("PageDown", "updates seconds moving behind_ms redraws")


def now_ns():
    return time.monotonic_ns()


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            cpus.update(range(int(a), int(b) + 1))
        elif part:
            cpus.add(int(part))
    return sorted(cpus)


class Screen:
    """An Xvfb of its own, a window manager, and the watcher's record of every change."""

    def __init__(self, build, size, cpus, first_display, window_manager=True):
        self.tmp = tempfile.mkdtemp(prefix="pellis-screen-")
        # The server, the window manager and the watcher work for every frame the program
        # draws: they run on the processors it is given, not wherever the machine is free.
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.xvfb, number = None, None
        # A display of its own, away from the first free ones that other sessions' servers
        # (xvfb-run -a, a desktop) take and race for; the next one when it is taken.
        for candidate in range(first_display, first_display + 50):
            read, write = os.pipe()
            xvfb = subprocess.Popen(["Xvfb", f":{candidate}", "-displayfd", str(write), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                    pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=pin)
            os.close(write)
            text = b""
            while not text.endswith(b"\n"):
                chunk = os.read(read, 16)
                if not chunk:
                    break
                text += chunk
            os.close(read)
            if text.endswith(b"\n"):
                self.xvfb, number = xvfb, text
                break
            xvfb.wait()
        if not self.xvfb:
            raise SystemExit(f"Xvfb did not start on displays :{first_display} to :{first_display + 49}")
        self.display = ":" + number.decode().strip()
        self.width, self.height = (int(v) for v in size.split("x"))
        self.env = dict(os.environ, DISPLAY=self.display)
        rc = os.path.join(self.tmp, "rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        self.wm = subprocess.Popen(["openbox", "--config-file", rc], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=pin) if window_manager and shutil.which("openbox") else None
        if window_manager and not self.wm:
            raise SystemExit("openbox is needed (or --no-window-manager)")
        time.sleep(1.0)
        self.lock = threading.Lock()
        self.events = []
        self.watcher = subprocess.Popen([os.path.join(build, "bench", "pellis_screenwatch")], env=self.env, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=pin)
        self.pin = pin
        if self.watcher.stdout.readline().strip() != "ready":
            raise SystemExit("the screen watcher did not start")
        self.watcher.stdout.readline()  # the first report is the whole screen, as found
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.watcher.stdout:
            fields = line.split()
            if len(fields) == 5:
                t, x, y, w, h = (int(v) for v in fields)
                with self.lock:
                    self.events.append((t, x, y, w, h))

    def changes(self, since, until=None, region=None):
        """The changes after `since` (and up to `until`), those that meet `region` (x, y,
        width, height) when one is given."""
        def meets(e):
            if region is None:
                return True
            x, y, w, h = region
            return e[1] < x + w and x < e[1] + e[3] and e[2] < y + h and y < e[2] + e[4]
        with self.lock:
            return [e for e in self.events if e[0] > since and (until is None or e[0] <= until) and e[3] * e[4] > MIN_AREA and meets(e)]

    def settle(self, since, quiet_ms=800, timeout_ms=30000, need_change=False, region=None):
        """Waits until nothing has changed for quiet_ms (with need_change, for a first change
        and then that); answers the Timing of the changes after `since` (of those in `region`
        when one is given; the quiet is the whole screen's)."""
        timed_out = False
        while True:
            time.sleep(0.02)
            t = now_ns()
            seen = self.changes(since)
            last = seen[-1][0] if seen else since
            if seen and (t - last) / 1e6 >= quiet_ms:
                break
            if not seen and not need_change and (t - since) / 1e6 >= quiet_ms:
                break
            if (t - since) / 1e6 > timeout_ms:
                timed_out = True
                break
        if region is not None:
            seen = self.changes(since, region=region)
        return Timing((seen[0][0] - since) / 1e6 if seen else None, (seen[-1][0] - since) / 1e6 if seen else None, timed_out)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=False, preexec_fn=self.pin)

    def close(self):
        for p in (self.watcher, self.wm, self.xvfb):
            if p:
                p.kill()
                p.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main_thread_seconds(pid):
    """The CPU time the process's main thread has used, in seconds (None once it is gone)."""
    try:
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


def peak_rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return None


class App:
    """One run of the program or of the floor window: its process and where its parts are."""

    def __init__(self, screen, kind, command, env, cpus):
        self.screen, self.kind = screen, kind
        self.places = dict(PROGRAM_PLACES) if kind != "floor" else {}
        self.regions = dict(PROGRAM_REGIONS) if kind != "floor" else {}
        self.log = open(os.path.join(env["HOME"], "stderr.log"), "w+")
        self.start = now_ns()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE if kind == "floor" else subprocess.DEVNULL,
                                        stderr=self.log, text=True,
                                        preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        if kind == "floor":
            for line in self.process.stdout:
                fields = line.split()
                if fields and fields[0] == "ready":
                    break
                if len(fields) == 3:
                    self.places[fields[0]] = (int(fields[1]), int(fields[2]))
                elif len(fields) == 5:
                    self.regions[fields[0]] = tuple(int(v) for v in fields[1:])

    def window_region(self, window_ids):
        """The largest of the windows' areas on the screen (x, y, width, height), or None."""
        best = None
        for window in window_ids:
            shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.screen.env,
                                   capture_output=True, text=True, check=False).stdout
            values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            try:
                region = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            except (KeyError, ValueError):
                continue
            if best is None or region[2] * region[3] > best[2] * best[3]:
                best = region
        return best

    def launch(self):
        # The window shown first (a library that takes long to load shows nothing for a
        # while), then the screen quiet for 2 s; the last change counts from the start.
        windows = []
        try:
            windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.process.pid)], env=self.screen.env,
                                     capture_output=True, text=True, timeout=120).stdout.split()
        except subprocess.TimeoutExpired:
            pass
        timing = self.screen.settle(self.start, quiet_ms=2000, timeout_ms=120000, need_change=True)
        # A main thread that works for seconds without painting (a large library's load on a
        # busy machine) is not the end of the launch: it ends once the main thread rests too.
        while not timing.timed_out and (now_ns() - self.start) / 1e6 < 120000:
            before = main_thread_seconds(self.process.pid)
            time.sleep(1.0)
            after = main_thread_seconds(self.process.pid)
            if before is None or after is None or after - before < 0.1:
                break
            timing = self.screen.settle(self.start, quiet_ms=2000, timeout_ms=120000, need_change=True)
        # The first paint is the window's own: the window manager draws the frame and its
        # title bar as soon as the window is mapped, before the program has drawn anything.
        region = self.window_region(windows)
        if region is not None:
            inside = self.screen.changes(self.start, region=region)
            if inside:
                timing = timing._replace(first=(inside[0][0] - self.start) / 1e6)
        return timing, peak_rss_mb(self.process.pid)

    def click(self, place, button=1):
        x, y = self.places[place]
        self.screen.xdotool("mousemove", x, y, "click", button)

    def move(self, place):
        x, y = self.places[place]
        self.screen.xdotool("mousemove", x, y)

    def stop(self):
        peak = peak_rss_mb(self.process.pid)
        if self.process.poll() is not None:
            self.log.seek(0)
            print(f"the {self.kind} ended by itself (status {self.process.returncode}):\n{self.log.read()[-2000:]}", file=sys.stderr)
        self.process.kill()
        self.process.wait()
        # The screen repainted where the window was before anything else starts.
        self.screen.settle(now_ns(), quiet_ms=500)
        return peak


# ---- The figures: each prepares (untimed), acts (timed from just before the act) and tidies up.

def timed(app, act, quiet_ms=800, timeout_ms=20000, region=None, need_change=True):
    s = app.screen
    s.settle(now_ns(), quiet_ms=300)
    t = now_ns()
    act()
    return s.settle(t, quiet_ms=quiet_ms, timeout_ms=timeout_ms, need_change=need_change, region=app.regions[region] if region else None)


def figure_search(app):
    if app.kind != "floor":
        app.screen.xdotool("key", "ctrl+f")
    else:
        app.click("search")
    # The grid changes only after the search delay (1 s by default): a quiet stretch no
    # longer than the delay would end the figure with the typed letter alone. The figure is
    # the grid's: the letter in the field and the status line's counts are not the result.
    result = timed(app, lambda: app.screen.xdotool("key", "h"), quiet_ms=2500, region="grid")
    app.screen.xdotool("key", "BackSpace")
    app.screen.settle(now_ns(), quiet_ms=800)
    app.screen.xdotool("key", "Escape")
    return result


def figure_context_menu(app):
    app.move("tile")
    result = timed(app, lambda: app.screen.xdotool("click", 3))
    app.screen.xdotool("key", "Escape")
    return result


def figure_rating(app):
    s = app.screen
    down = 3 if app.kind != "floor" else 7  # "Rating" is the fourth item of the program's menu, the eighth of the floor's
    # First no rating (untimed), so that the timed choice always changes it.
    app.click("tile", 3)
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", *(["Down"] * down), "Right")
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", "Return")
    s.settle(now_ns(), quiet_ms=800)
    app.click("tile", 3)
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", *(["Down"] * down), "Right")
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", *(["Down"] * 5))
    return timed(app, lambda: s.xdotool("key", "Return"), quiet_ms=1000)


def figure_save(app):
    """The coalesced save, 10 s after a rating: the window's thread's longest stretch of
    running without a pause (it answers nothing meanwhile) and its time running in all,
    sampled every 2 ms for the 16 s after the rating. The floor saves nothing."""
    if app.kind == "floor":
        return None
    s = app.screen
    app.click("tile", 3)
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", *(["Down"] * 3), "Right")
    s.settle(now_ns(), quiet_ms=400)
    s.xdotool("key", *(["Down"] * 2), "Return")
    start = now_ns()
    stat = f"/proc/{app.process.pid}/task/{app.process.pid}/stat"
    longest = total = 0.0
    run_start = previous = None
    while now_ns() - start < 16e9:
        try:
            with open(stat) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            break
        t = now_ns()
        if previous is not None and run_start is not None:
            total += (t - previous) / 1e6
        if state == "R":
            if run_start is None:
                run_start = t
            longest = max(longest, (t - run_start) / 1e6)
        else:
            run_start = None
        previous = t
        time.sleep(0.002)
    return Timing(longest, total, False)


def figure_browse(app):
    app.move("browse")
    result = timed(app, lambda: app.screen.xdotool("click", 1))
    app.screen.xdotool("key", "Escape", "Escape")
    return result


def figure_preferences(app):
    result = timed(app, lambda: app.screen.xdotool("key", "ctrl+comma"), quiet_ms=1000)
    app.screen.xdotool("key", "Escape")
    app.screen.settle(now_ns(), quiet_ms=500)
    return result


def figure_folder(app, one_folder):
    if app.kind != "floor":
        if one_folder:
            app.click("expander")
            app.screen.settle(now_ns(), quiet_ms=500)
            app.move("first folder")
        else:
            app.move("section")
    else:
        app.move("folder")
    return timed(app, lambda: app.screen.xdotool("click", 1), quiet_ms=1000, region="grid")


def figure_page_down(app, keys=160):
    s = app.screen
    if app.kind != "floor":
        # A single click on a tile plays it: the context menu, closed, leaves the tile chosen
        # and the grid with the keyboard.
        app.click("tile", 3)
        s.settle(now_ns(), quiet_ms=400)
        s.xdotool("key", "Escape")
    else:
        app.click("grid")
    # The pointer out of the way: no tile's tooltip in the figure.
    s.xdotool("mousemove", 40, s.height - 60)
    s.settle(now_ns(), quiet_ms=800)
    t = now_ns()
    s.xdotool("key", "--delay", "15", *(["Page_Down"] * keys))
    end = now_ns()
    s.settle(end, quiet_ms=500)
    seen = s.changes(t, end + 100_000_000)
    updates = len(seen)
    seconds = (end - t) / 1e9
    # A grid shorter than the keys reach stops moving at its end: the rate that tells how
    # fast it paints counts from the first key to its last change.
    moving = (seen[-1][0] - t) / 1e9 if seen else seconds
    # How far the grid's last change lags the key that asked for it: the last key, unless
    # the grid came to its end before, when it is the key that reached the end. Which key
    # that was is counted afterwards, a page at a time from the top; the keys came at an
    # even pace, so its time is read off the run's.
    grid = s.changes(t, region=app.regions.get("grid"))
    redraws = None
    if app.regions.get("grid"):
        _, _, gw, gh = app.regions["grid"]
        redraws = sum(1 for e in grid if e[0] <= end + 100_000_000 and e[3] * e[4] * 2 >= gw * gh)
    behind = None
    if grid:
        last = grid[-1][0]
        reaching = keys
        if last < end - 100_000_000:  # still at the last keys: it had not come to its end before them
            s.xdotool("key", "Home")
            s.settle(now_ns(), quiet_ms=500)
            reaching = 0
            while reaching < keys:
                step = timed(app, lambda: s.xdotool("key", "Page_Down"), quiet_ms=300, timeout_ms=5000, region="grid", need_change=False)
                if step.first is None:
                    break
                reaching += 1
        behind = (last - (t + (end - t) * reaching / keys)) / 1e6
    return PageDown(updates, seconds, moving, behind, redraws)


# ---- Runs

# 2: every movie's files' metadata read by an earlier session.
LIBRARY_FORMAT = 2


def make_library(build, cache, movies, folders, absent):
    # The format's number names what bench_makelibrary writes: a library written by an earlier
    # one is not taken for it.
    home = os.path.join(cache, f"{movies}-{folders}-{'absent' if absent else 'present'}-{LIBRARY_FORMAT}")
    if not os.path.exists(os.path.join(home, ".complete")):
        shutil.rmtree(home, ignore_errors=True)
        command = [os.path.join(build, "bench", "bench_makelibrary"), "--home", home, "--movies", str(movies), "--folders", str(folders)]
        if absent:
            command.append("--absent")
        print(f"making the library ({' '.join(command[1:])})...", file=sys.stderr)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        open(os.path.join(home, ".complete"), "w").close()
    return home


def fresh_home(library_home):
    """A home of its own for one run: the settings as written and a copy of the library
    folder as written (a run's changes, a search or a rating, stay in its own copy); the
    movies' files are shared."""
    home = tempfile.mkdtemp(prefix="pellis-home-")
    shutil.copytree(os.path.join(library_home, ".config"), os.path.join(home, ".config"))
    shutil.copytree(os.path.join(library_home, "Library"), os.path.join(home, "Library"), symlinks=True)
    # The library names its files under ~/Media: without them there, every movie of a
    # present library would be looked for and found moved at each launch.
    media = os.path.join(library_home, "Media")
    if os.path.isdir(media):
        os.symlink(media, os.path.join(home, "Media"))
    return home


# Page Down before the folder: it scrolls what the window shows at launch (every movie).
FIGURES = ["launch", "search", "context menu", "rating", "save", "browse", "preferences", "page down", "folder"]


def run_once(screen, kind, args, library_home, figures, one_folder, cpus):
    out = {}
    home = fresh_home(library_home) if kind != "floor" else tempfile.mkdtemp(prefix="pellis-floor-")
    env = dict(screen.env, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
               XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=home)
    env.pop("QT_QPA_PLATFORM", None)
    command = {"program": [args.program], "before": [args.before], "floor": [os.path.join(args.build, "bench", "pellis_floorwindow")]}[kind]
    app = App(screen, kind, command, env, cpus)
    try:
        out["launch"], out["memory"] = app.launch()
        for name in figures:
            if name == "search":
                out[name] = figure_search(app)
            elif name == "context menu":
                out[name] = figure_context_menu(app)
            elif name == "rating":
                out[name] = figure_rating(app)
            elif name == "save":
                out[name] = figure_save(app)
            elif name == "browse":
                out[name] = figure_browse(app)
            elif name == "preferences":
                out[name] = figure_preferences(app)
            elif name == "folder":
                out[name] = figure_folder(app, one_folder)
            elif name == "page down":
                out[name] = figure_page_down(app)
            screen.settle(now_ns(), quiet_ms=500)
        out["peak memory"] = app.stop()
    finally:
        if app.process.poll() is None:
            app.stop()
        shutil.rmtree(home, ignore_errors=True)
    return out


def median_text(values, unit="ms"):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    m = statistics.median(values)
    if len(values) == 1:
        return f"{m:.0f} {unit}"
    return f"{m:.0f} {unit} ({min(values):.0f}-{max(values):.0f})"


LABELS = {
    "launch": "launch: exec to the first / last paint (then 2 s without a change, the main thread resting)",
    "search": "search: the grid's first / last change after the keystroke (the search delay is 1 s)",
    "folder": "folder: the grid's first / last change",
    "save": "save, 10 s after a rating: the window's thread's longest run without a pause / its time running in the 16 s after the rating",
}


def table(title, results, figures):
    """results: {kind: [run, ...]} for the kinds measured ("before", "program", "floor")."""
    kinds = [k for k in ("before", "program", "floor") if k in results]
    heads = {"before": "before", "program": "program", "floor": "floor"}
    lines = [f"#### {title}", "", "| figure | " + " | ".join(f"{heads[k]}: first change | {heads[k]}: last change" for k in kinds) + " |",
             "|---|" + "---|---|" * len(kinds)]
    for kind in kinds:
        timeouts = sum(1 for r in results[kind] for v in r.values() if isinstance(v, Timing) and v.timed_out)
        if timeouts:
            lines.append(f"| ({kind}: {timeouts} figures did not settle within their time limit) |" + " |" * (2 * len(kinds)))
    for name in ["launch"] + [f for f in figures if f != "page down"]:
        cells = []
        for kind in kinds:
            runs = [r.get(name) for r in results[kind] if r.get(name)]
            cells.append(median_text([r.first for r in runs]))
            cells.append(median_text([r.last for r in runs]))
        lines.append(f"| {LABELS.get(name, name)} | " + " | ".join(cells) + " |")
    cells = []
    for kind in kinds:
        cells += [median_text([r.get(k) for r in results[kind]], "MB") for k in ("memory", "peak memory")]
    lines.append("| peak resident memory: at the launch's last paint / at the end | " + " | ".join(cells) + " |")
    if "page down" in figures:
        rows = [[], [], [], []]
        for kind in kinds:
            runs = [r["page down"] for r in results[kind] if r.get("page down")]
            if not runs:
                for row in rows:
                    row += ["n/a", ""]
                continue
            rows[0] += [median_text([r.updates for r in runs], "updates") + f" in {statistics.median([r.seconds for r in runs]):.1f} s",
                        median_text([r.updates / r.seconds for r in runs if r.seconds > 0], "per second")]
            rows[1] += ["", median_text([r.updates / r.moving for r in runs if r.moving > 0], "per second")
                        + f" over {statistics.median([r.moving for r in runs]):.1f} s"]
            rows[2] += ["", median_text([r.behind_ms for r in runs])]
            rows[3] += ["", median_text([r.redraws / r.moving for r in runs if r.moving > 0 and r.redraws is not None], "per second")]
        lines.append("| Page Down every 15 ms (160 keys): screen updates | " + " | ".join(rows[0]) + " |")
        lines.append("| the same, until the grid stops (its end or the last key): updates per second | " + " | ".join(rows[1]) + " |")
        lines.append("| the same: the grid's last change after the key that reached its end (or the last key) | " + " | ".join(rows[2]) + " |")
        lines.append("| the same: the grid's redraws (half of it or more at once) per second until it stops | " + " | ".join(rows[3]) + " |")
    return "\n".join(lines) + "\n"


def measure(screen, args, movies, folders, absent, busy, figures, runs):
    library_home = make_library(args.build, args.cache, movies, folders, absent)
    cpus = parse_cpus(args.cpus)
    loops = []
    for cpu in cpus[:busy]:
        loops.append(subprocess.Popen(["taskset", "-c", str(cpu), "sh", "-c", "while :; do :; done"]))
    kinds = (["before"] if args.before else []) + ["program", "floor"]
    results = {kind: [] for kind in kinds}
    try:
        for run in range(runs):
            for kind in kinds:
                results[kind].append(run_once(screen, kind, args, library_home, figures, folders <= 1, cpus))
                print(f"  run {run + 1} {kind}: " + ", ".join(f"{k} {v}" for k, v in results[kind][-1].items()), file=sys.stderr)
    finally:
        for p in loops:
            p.kill()
            p.wait()
    load = os.getloadavg()
    title = (f"{movies:,} movies in {folders:,} folder{'s' if folders != 1 else ''}, files {'absent' if absent else 'present'}, "
             f"{'busy: ' + str(busy) + ' busy loops on the program cores' if busy else 'quiet'}; program on CPUs {args.cpus}; "
             f"{runs} runs, median (min-max); load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the end")
    return table(title, results, figures)


# What --all measures: (movies, folders, absent, busy loops, figures).
ALL = [
    (100000, 2000, False, 0, FIGURES),
    (100000, 2000, True, 0, ["launch", "search", "context menu", "rating", "folder"]),
    (100000, 1, False, 0, ["launch", "folder"]),
    (100000, 1, True, 0, ["launch"]),
    (20000, 400, False, 0, ["launch", "search"]),
    (20000, 1, False, 0, ["launch", "page down"]),
    (20000, 400, True, 0, ["launch"]),
    (100000, 2000, False, 4, ["launch", "search", "rating"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--program", help="the program to measure (default: BUILD/bin/Pellis)")
    parser.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "pellis-real-libraries"),
                        help="where the libraries are written once")
    parser.add_argument("--movies", type=int, default=100000)
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--absent", action="store_true", help="every movie's file absent (a drive not plugged in)")
    parser.add_argument("--busy", type=int, default=0, help="busy loops on that many of the program's processors")
    parser.add_argument("--cpus", default="2-7", help="the processors the program, the floor window, Xvfb, the window manager and the watcher run on")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--figures", default=",".join(FIGURES), help="a comma-separated choice of: " + ", ".join(FIGURES))
    parser.add_argument("--all", action="store_true", help="every configuration of bench/SCALE.md's table")
    parser.add_argument("--size", default="2560x1440")
    parser.add_argument("--display", type=int, default=140, help="the first X display number tried for the screen")
    parser.add_argument("--no-window-manager", action="store_true",
                        help="no window manager: the windows keep their own default size (launch figures only: the places are those of a maximized window)")
    parser.add_argument("--before", help="a second build of the program (an earlier commit), measured alternately with the first")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    args.program = os.path.abspath(args.program or os.path.join(args.build, "bin", "Pellis"))
    args.before = os.path.abspath(args.before) if args.before else None
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is needed")
    if not os.path.exists(os.path.join(args.build, "bench", "pellis_screenwatch")):
        raise SystemExit("build/bench/pellis_screenwatch is missing (libxdamage-dev, then build it)")
    screen = Screen(args.build, args.size, parse_cpus(args.cpus), args.display, window_manager=not args.no_window_manager)
    try:
        print(f"program {args.program}; {time.strftime('%Y-%m-%d %H:%M')}; uptime: {subprocess.run(['uptime'], capture_output=True, text=True).stdout.strip()}\n")
        configurations = ALL if args.all else [(args.movies, args.folders, args.absent, args.busy, [f.strip() for f in args.figures.split(",") if f.strip()])]
        for movies, folders, absent, busy, figures in configurations:
            print(measure(screen, args, movies, folders, absent, busy, [f for f in figures if f != "launch"], args.runs), flush=True)
    finally:
        screen.close()


if __name__ == "__main__":
    main()
