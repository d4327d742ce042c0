#!/usr/bin/env python3
"""Runs the scripted self-check of a scripted self-check build and judges its result.

    python3 tests/qa/driver.py --build build-autotest [--timeout 360] [--keep] [--without-server]

Outside: a fresh HOME and XDG folders, then a private session bus (dbus-run-session) and a
virtual display (xvfb-run -a) around a second copy of this script ("--inner"). Inside: an unlocked
gnome-keyring, the desktop stand-ins (tray watcher, notification server), the QA server and the
application with a hard time-out. Every process is ended by its id. At the end one line
"N passed, N failed" over the check names that checks/*.txt expect; a missing check fails.
Exit status 0 only when every expected check is true and the application said so too.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import agent_fixture

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # the stand-in services need python3-gi
KEYRING_PASSWORD = "qa"  # of a keyring made for this run only, in its own HOME
START_WAIT = 8.0  # seconds for a helper to become ready
STOP_WAIT = 5.0  # seconds between asking a process to end and killing it
PORT_WAIT = 120.0  # seconds to wait for another run to let go of the QA ports


def say(text):
    print(f"[qa] {text}", flush=True)


# ---- expected checks ---------------------------------------------------------------------------

def expected_checks(folder=os.path.join(HERE, "checks")):
    """Every check name of checks/*.txt (one group's names per file, "#" starts a comment)."""
    names = []
    for fname in sorted(os.listdir(folder)):
        if not fname.endswith(".txt"):
            continue
        with open(os.path.join(folder, fname), encoding="utf-8") as f:
            for line in f:
                name = line.split("#", 1)[0].strip()
                if name and name not in names:
                    names.append(name)
    return names


def judge(doc, expected):
    """(passed, failed, lines) from a result document; failed counts false and missing checks."""
    results = doc.get("results") if isinstance(doc, dict) else None
    if not isinstance(results, dict):
        results = {}
    passed, failed, lines = 0, 0, []
    for name in expected:
        value = results.get(name)
        if value is True:
            passed += 1
        elif value is False:
            failed += 1
            lines.append(f"false: {name}")
        else:
            failed += 1
            lines.append(f"missing: {name}" + ("" if value is None else f" (not a Bool: {value!r})"))
    for name, value in sorted(results.items()):
        if name == "all" or name in expected or not isinstance(value, bool):
            continue
        # A check no list names still counts; the list should learn it.
        lines.append(f"not in checks/*.txt: {name}")
        if value:
            passed += 1
        else:
            failed += 1
            lines.append(f"false: {name}")
    return passed, failed, lines


# ---- processes -----------------------------------------------------------------------------------

class Procs:
    """Processes started by this run, ended by their ids in reverse order."""

    def __init__(self):
        self.items = []

    def start(self, name, argv, **kw):
        p = subprocess.Popen(argv, **kw)
        self.items.append((name, p))
        return p

    def stop_all(self):
        for name, p in reversed(self.items):
            stop(p, name)
        self.items.clear()


def stop(p, name):
    if p.poll() is not None:
        return
    p.terminate()
    try:
        p.wait(STOP_WAIT)
    except subprocess.TimeoutExpired:
        say(f"{name} (pid {p.pid}) did not end; killed")
        p.kill()
        p.wait()


def stop_group(p):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(p.pid, sig)
        except ProcessLookupError:
            return
        try:
            p.wait(STOP_WAIT)
            return
        except subprocess.TimeoutExpired:
            continue


def wait_file(path, seconds, proc=None):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        if proc is not None and proc.poll() is not None:
            return False
        time.sleep(0.05)
    return os.path.exists(path)


def port_busy(host, port):
    with socket.socket() as s:
        s.settimeout(0.5)
        return s.connect_ex((host, port)) == 0


def wait_ports_free(config, seconds):
    """Another run (another worktree) may hold the fixed ports: wait for it, bounded."""
    ports = (config["port"], config["other_port"])
    end = time.monotonic() + seconds
    while any(port_busy(config["host"], p) for p in ports):
        if time.monotonic() >= end:
            return False
        time.sleep(0.5)
    return True


def bus_has(name, seconds):
    end = time.monotonic() + seconds
    while True:
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
             "--object-path", "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.NameHasOwner", name],
            capture_output=True, text=True, timeout=5)
        if "true" in out.stdout:
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(0.1)


# ---- inside the bus and the display ---------------------------------------------------------------

def inner(run_dir, app, config_path, timeout, with_server):
    logs = os.path.join(run_dir, "logs")
    report = {"notes": [], "app_status": None, "app_timed_out": False}
    procs = Procs()
    # Asked to end (the outer time-out): still end every process by its id.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    def log(name):
        return open(os.path.join(logs, name), "wb")

    try:
        keyring = procs.start("gnome-keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                                "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=log("keyring.log"), stderr=subprocess.STDOUT)
        keyring.stdin.write(KEYRING_PASSWORD.encode())
        keyring.stdin.close()
        if not bus_has("org.freedesktop.secrets", START_WAIT):
            report["notes"].append("the keyring did not come up: secret store checks will fail")

        for name, script in (("sni-watcher", "sni-watcher.py"), ("notify-server", "notify-server.py")):
            ready = os.path.join(run_dir, name + ".ready")
            p = procs.start(name, [SYSTEM_PYTHON, os.path.join(HERE, "services", script),
                                   "--record", os.path.join(logs, name + ".jsonl"), "--ready", ready],
                            stdout=log(name + ".log"), stderr=subprocess.STDOUT)
            if not wait_file(ready, START_WAIT, p):
                report["notes"].append(f"{name} did not start (see logs/{name}.log)")

        if with_server:
            ready = os.path.join(run_dir, "server.ready")
            p = procs.start("qa-server", [sys.executable, os.path.join(HERE, "qa-server.py"),
                                          "--config", config_path, "--ready", ready],
                            stdout=log("server.log"), stderr=subprocess.STDOUT)
            if not wait_file(ready, START_WAIT, p):
                report["notes"].append("the QA server did not start (see logs/server.log): "
                                       "the page cannot load")
        else:
            report["notes"].append("run without the QA server")

        started = time.monotonic()
        a = procs.start("application", [app], cwd=run_dir, stdout=log("app.out"), stderr=log("app.err"))
        try:
            report["app_status"] = a.wait(timeout)
        except subprocess.TimeoutExpired:
            report["app_timed_out"] = True
            report["notes"].append(f"the application did not end within {timeout} s; stopped")
            stop(a, "application")
            report["app_status"] = a.returncode
        report["app_seconds"] = round(time.monotonic() - started, 1)
    finally:
        procs.stop_all()
        with open(os.path.join(run_dir, "inner.json"), "w", encoding="utf-8") as f:
            json.dump(report, f)
    return 0


# ---- outside -------------------------------------------------------------------------------------

def fresh_env(run_dir):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "DBUS_", "QVN_", "GNOME_KEYRING", "WAYLAND_", "SSH_AUTH"))
           and k not in ("DISPLAY", "XAUTHORITY")}
    home = os.path.join(run_dir, "home")
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": os.path.join(run_dir, "runtime"),
        "QVN_RESULT_FILE": os.path.join(run_dir, "result.json"),
        "QVN_AUTOTEST_NOTIFY": "1",
        "QVN_AUTOTEST_AUTOSTART": "1",
        "QVN_TEST_FOLDER": agent_fixture.make(run_dir),
        # The site scenarios' blocked test host.
        "QVN_BLOCKLIST_EXTRA": "blocked.example",
        "GDK_BACKEND": "x11",
        "GSETTINGS_BACKEND": "memory",
        "NO_AT_BRIDGE": "1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "LANG": "C.UTF-8",
    })
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        os.makedirs(env[key], exist_ok=True)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    os.makedirs(os.path.join(run_dir, "logs"), exist_ok=True)
    return env


def tail(path, lines=30):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()[-lines:]
    except OSError:
        return []


def outer(a):
    build = os.path.abspath(a.build)
    config_path = os.path.join(build, "qa-config.json")
    try:
        with open(config_path, encoding="utf-8") as f:
            config = json.load(f)
    except (OSError, ValueError) as e:
        say(f"no scripted self-check build in {build} ({e}); configure it with -DQVN_AUTOTEST=ON")
        return 2
    app = config.get("app") or os.path.join(build, "quorvani")
    expected = expected_checks()
    if not a.without_server and not wait_ports_free(config, PORT_WAIT):
        say(f"ports {config['port']}/{config['other_port']} stay in use: the QA server will not start "
            "(configure another -DQVN_QA_PORT for parallel runs)")

    # Under the build folder: runs of other worktrees keep to their own.
    runs = os.path.join(build, "qa-runs")
    os.makedirs(runs, exist_ok=True)
    run_dir = tempfile.mkdtemp(prefix="run-", dir=runs)
    env = fresh_env(run_dir)
    argv = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp",
            sys.executable, os.path.abspath(__file__), "--inner", run_dir, "--app", app,
            "--config", config_path, "--timeout", str(a.timeout)]
    if a.without_server:
        argv.append("--without-server")

    started = time.monotonic()
    # Its own process group: a hung bus or display is ended by the group's id.
    p = subprocess.Popen(argv, env=env, cwd=run_dir, start_new_session=True,
                         stdout=open(os.path.join(run_dir, "logs", "session.log"), "wb"),
                         stderr=subprocess.STDOUT)
    try:
        p.wait(a.timeout + 60)
    except subprocess.TimeoutExpired:
        say("the session did not end in time; stopping it")
        stop_group(p)
    except BaseException:
        stop_group(p)  # interrupted: leave nothing running behind
        raise
    wall = time.monotonic() - started

    try:
        with open(os.path.join(run_dir, "inner.json"), encoding="utf-8") as f:
            report = json.load(f)
    except (OSError, ValueError):
        report = {"notes": ["the session ended before the run was set up (see logs/session.log)"]}
    try:
        with open(env["QVN_RESULT_FILE"], encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError):
        doc = {}
        report["notes"].append("the application wrote no readable result document")

    passed, failed, lines = judge(doc, expected)
    status = report.get("app_status")
    app_ok = status == 0 and doc.get("all") is True
    if failed == 0 and not app_ok:
        lines.append(f"the application reported failure (exit {status}, all={doc.get('all')!r})")

    for note in report.get("notes", []):
        say(f"note: {note}")
    notes = doc.get("notes") if isinstance(doc.get("notes"), dict) else {}
    if doc and notes.get("page_loaded") is not True:
        say("note: the QA harness page never reported done within its wait (page_loaded false)")
    for name in sorted(notes):
        if name.startswith("error") or name.startswith("skip"):
            say(f"note {name}: {json.dumps(notes[name], ensure_ascii=False)}")
    for line in lines:
        say(line)
    ok = failed == 0 and app_ok
    say(f"{passed} passed, {failed} failed (application {report.get('app_seconds', '?')} s, wall {wall:.1f} s)")
    if ok and not a.keep:
        shutil.rmtree(run_dir, ignore_errors=True)
    else:
        if not ok:
            for name in ("app.out", "app.err"):
                for line in tail(os.path.join(run_dir, "logs", name)):
                    say(f"{name}: {line}")
        say(f"logs and result kept in {run_dir}")
    return 0 if ok else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build-autotest")
    ap.add_argument("--timeout", type=int, default=360,
                    help="hard limit of the application, seconds (a run without its page waits out every step)")
    ap.add_argument("--keep", action="store_true", help="keep the run folder after a green run")
    ap.add_argument("--without-server", action="store_true", help="leave the QA server out (a failing run)")
    ap.add_argument("--inner", help=argparse.SUPPRESS)
    ap.add_argument("--app", help=argparse.SUPPRESS)
    ap.add_argument("--config", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.inner:
        return inner(a.inner, a.app, a.config, a.timeout, not a.without_server)
    return outer(a)


if __name__ == "__main__":
    sys.exit(main())
