#!/usr/bin/env python3
"""Start-up timing of the application under Xvfb: from spawning the process to its window drawn
(empty, and with a 1,000-slide document), median of 5, with the resident memory at that moment.

    bench/startup_bench.py BUILD_DIR [RUNS]
"""
import os, re, shutil, statistics, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
binary = os.path.join(build, "bin", "mirovantel")
home = tempfile.mkdtemp(prefix="mv-startup-")
env = dict(os.environ)
for name in ("XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
    path = os.path.join(home, name)
    os.makedirs(path, mode=0o700)
    env[name] = path
document = os.path.join(home, "thousand.miroVantel")
subprocess.run([os.path.join(build, "bin", "make_project"), document, "1000"], check=True,
               env=dict(env, QT_QPA_PLATFORM="offscreen"))

display = ":%d" % (90 + os.getpid() % 100)
xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                        stderr=subprocess.DEVNULL)
time.sleep(1.0)
env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", MIROVANTEL_STARTUP_REPORT="1")
env.pop("WAYLAND_DISPLAY", None)

def one(arguments):
    started = time.monotonic()
    process = subprocess.Popen([binary] + arguments, env=env, stderr=subprocess.PIPE, text=True)
    try:
        for line in process.stderr:
            m = re.search(r"startup: window drawn after (\d+) ms, rss (\d+) kB", line)
            if m:
                return (time.monotonic() - started) * 1000, int(m.group(2)) / 1024
        raise RuntimeError("no start-up report")
    finally:
        process.kill()
        process.wait()
        # A killed instance leaves its recovery lock; the next run takes it over as stale.

try:
    for name, arguments in (("empty window", []), ("1,000-slide document", [document])):
        results = [one(arguments) for _ in range(runs)]
        ms = statistics.median(r[0] for r in results)
        mb = statistics.median(r[1] for r in results)
        print("%-22s median %6.0f ms  rss %5.0f MB  (runs: %s)" % (
            name, ms, mb, ", ".join("%.0f" % r[0] for r in results)))
finally:
    xvfb.terminate()
    shutil.rmtree(home, ignore_errors=True)
