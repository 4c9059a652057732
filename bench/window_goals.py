#!/usr/bin/env python3
"""The game in a real window at 480 x 800 under Xvfb, measured from outside as a player's desktop
would see it: the program's CPU (user and system, from /proc/PID/stat) while the board slides in,
while it stands idle and while the hint arrow bounces; its resident memory; and, from the window
backend's present log (GLINTFALL_PRESENT_LOG), the presents and presented pixels of each phase.
Sound goes through SDL's disk driver into /dev/null, which pulls it at the real rate, so the mixer
runs as it would on a desktop. The X server's own CPU is shown beside the program's.

usage: bench/window_goals.py BUILD_DIR   (a Release build: BUILD_DIR/glintfall2 and its data)

The phases follow the game's timeline after the first present (the load screen): the board slides
in from 3.8 s to about 5.7 s, stands still from about 6 s, and shows the hint 15 s later for two
seconds. Each figure is printed with the goal it is held to."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 480, 800
SCREEN = WIDTH * HEIGHT
CLK = os.sysconf("SC_CLK_TCK")
RUN_SECONDS = 27.0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def start_xvfb():
    for n in range(90, 120):
        if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                return xvfb, f":{n}"
            time.sleep(0.05)
        xvfb.kill()
    sys.exit("window_goals: no Xvfb display could be started")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    program = os.path.join(sys.argv[1], "glintfall2")
    if not os.access(program, os.X_OK):
        sys.exit(f"window_goals: no program at {program}")
    folder = tempfile.mkdtemp(prefix="glintfall-window-")
    xvfb, display = start_xvfb()
    log = os.path.join(folder, "presents.txt")
    os.makedirs(os.path.join(folder, "data"))
    os.makedirs(os.path.join(folder, "run"), mode=0o700)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null",
               GLINTFALL_PRESENT_LOG=log, GLINTFALL_DATA_DIR=os.path.join(folder, "data"),
               GLINTFALL_REGISTRY=os.path.join(folder, "data", "registry"),
               XDG_RUNTIME_DIR=os.path.join(folder, "run"))
    env.pop("WAYLAND_DISPLAY", None)
    started = time.monotonic()
    game = subprocess.Popen([program, "--screen", f"{WIDTH}x{HEIGHT}", "--scale", "1"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    samples = []  # (seconds since start, program CPU ticks, X server CPU ticks, RSS KiB)
    try:
        while time.monotonic() - started < RUN_SECONDS and game.poll() is None:
            try:
                samples.append((time.monotonic() - started, cpu_ticks(game.pid), cpu_ticks(xvfb.pid), rss_kib(game.pid)))
            except OSError:
                break
            time.sleep(0.05)
    finally:
        crashed = game.poll() is not None
        game.send_signal(signal.SIGTERM)
        try:
            game.wait(5)
        except subprocess.TimeoutExpired:
            game.kill()
        xvfb.terminate()
        xvfb.wait()
    errors = game.stderr.read().decode(errors="replace").strip()
    presents = []
    if os.path.exists(log):
        with open(log) as f:
            presents = [tuple(int(x) for x in line.split()) for line in f if len(line.split()) == 3]
    shutil.rmtree(folder, ignore_errors=True)
    if crashed or not presents or not samples:
        sys.exit(f"window_goals: the program did not run ({errors or 'no output'})")

    # The program's clock and ours start together to within its start-up; the first logged
    # present is the load screen's first frame.
    first = presents[0][0] / 1000.0

    def cpu(a, b):
        inside = [s for s in samples if a <= s[0] <= b]
        if len(inside) < 2:
            return float("nan"), float("nan")
        span = inside[-1][0] - inside[0][0]
        return ((inside[-1][1] - inside[0][1]) / CLK / span * 100, (inside[-1][2] - inside[0][2]) / CLK / span * 100)

    def shown(a, b):
        # Presents and pixels between the log lines nearest the two times (lines come at most
        # every quarter second, and only while presenting).
        before = [p for p in presents if p[0] / 1000.0 <= a]
        after = [p for p in presents if p[0] / 1000.0 <= b]
        p0 = before[-1] if before else (0, 0, 0)
        p1 = after[-1] if after else p0
        span = max((p1[0] - p0[0]) / 1000.0, 1e-9)
        return p1[1] - p0[1], p1[2] - p0[2], span

    slide = (first + 4.0, first + 5.5)
    idle = (first + 8.0, first + 18.0)
    later = [p[0] / 1000.0 for p in presents if p[0] / 1000.0 > first + 18.0]
    hint = (later[0], later[0] + 2.0) if later else None
    peak = max(s[3] for s in samples) / 1024.0

    print(f"window_goals: {WIDTH}x{HEIGHT} under Xvfb, sound pulled at the real rate; first present at {first:.2f} s")
    rows = [("slide-in", slide, 10.0), ("idle on the board", idle, 1.0)]
    if hint:
        rows.append(("hint bounce", hint, 10.0))
    else:
        print("  hint bounce: no present after 18 s (the hint did not show)")
    for name, (a, b), goal in rows:
        ours, server = cpu(a, b)
        n, pixels, span = shown(a, b)
        per = pixels / n / SCREEN if n else 0.0
        verdict = "meets" if ours < goal else "MISSES"
        print(f"  {name:18s} {a - first:5.1f}-{b - first:4.1f} s: program CPU {ours:5.1f} % of a core "
              f"(goal below {goal:g} %: {verdict}), X server {server:4.1f} %; "
              f"{n} presents in {span:.2f} s ({n / span if n else 0:.1f}/s), {per:.3f} screens each")
    verdict = "meets" if peak <= 64 else "MISSES"
    print(f"  resident memory: {peak:.1f} MiB at most (goal at most 64 MiB: {verdict})")
    n, pixels, span = shown(slide[0], slide[1])
    if n:
        print(f"  slide-in frames: {n / span * 0.02:.2f} presents per 20 ms frame (goal at most 1)")


if __name__ == "__main__":
    main()
