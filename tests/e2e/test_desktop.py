"""What the Linux desktop expects of a program: its command line, an installed tree that finds its
files, signals that quit cleanly, private files whatever the umask, a window that stays
reachable when there is no status area, the desktop theme's colours, the program's icon, GNOME's
button order and the user's folders."""
import glob
import json
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Reports whether the bundled bridge script ran and whether a bridge call got through the
# web extension, and leaves a persistent cookie behind.
DESKTOP_PAGE = b"""<!doctype html><meta charset="utf-8"><title>desktop</title><script>
document.cookie = "qvn_e2e=kept; max-age=86400; path=/";
(async () => {
  const r = {kind: "desktop", desktop: !!window.QvnDesktop};
  try { await window.webkit.messageHandlers.qvn.postMessage({cmd: "page_ok"}); r.call = "accepted"; }
  catch (e) { r.call = String(e && e.message); }
  fetch("/report", {method: "POST", body: JSON.stringify(r)});
})();
</script>"""


CREAM = (255, 252, 247)
ORANGE = (242, 140, 40)  # the icon's face
BLUE = (40, 90, 230)


def luminance(rgb):
    r, g, b = rgb
    return 0.299 * r + 0.587 * g + 0.114 * b


def near(a, b, tolerance=4):
    return max(abs(x - y) for x, y in zip(a, b)) <= tolerance


def geometry(wid):
    """(x, y, width, height) of a window on the screen."""
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True)
    g = dict(l.split("=", 1) for l in r.stdout.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def click(wid, fx, fy):
    """A left click at a fraction of the window's width and height."""
    x, y, w, h = geometry(wid)
    subprocess.run(["xdotool", "mousemove", str(x + int(w * fx)), str(y + int(h * fy)), "click", "1"],
                   timeout=10)


# An editor of the web app's kind: it sees every key press, keeps Ctrl+R for itself
# and reports how often the page was loaded.
KEYS_PAGE = b"""<!doctype html><meta charset="utf-8"><title>keys</title>
<textarea id="t" style="width:600px;height:300px"></textarea><script>
const post = (o) => fetch("/report", {method: "POST", body: JSON.stringify(o)});
const loads = Number(sessionStorage.getItem("loads") || 0) + 1;
sessionStorage.setItem("loads", String(loads));
document.addEventListener("keydown", (e) => {
  if (!e.ctrlKey || e.key === "Control") return;
  if (e.key === "r") e.preventDefault();
  post({kind: "key", key: e.key, value: document.getElementById("t").value});
}, true);
post({kind: "loaded", loads});
</script>"""


# A link that fills the page, and what the page is told when it asks for a handoff itself.
HANDOFF_PAGE = """<!doctype html><meta charset="utf-8"><title>handoff</title>
<a id="out" href="%s/elsewhere.html" style="display:block;position:fixed;inset:0">elsewhere</a><script>
const post = (o) => fetch("/report", {method: "POST", body: JSON.stringify(o)});
const ask = (cmd, args) => window.webkit.messageHandlers.qvn.postMessage({cmd, args})
  .then(() => "ok", (e) => "error:" + (e && e.message));
(async () => {
  post({kind: "handoff", external: await ask("open_external", {url: "https://example.invalid/x"}),
        privacy: await ask("open_privacy", {kind: "microphone"})});
})();
</script>"""


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def window_hints(wid):
    r = subprocess.run(["xprop", "-id", wid, "WM_HINTS"], capture_output=True, text=True)
    return r.stdout


class Desktop(harness.AppTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.routes["/"] = ("text/html; charset=utf-8", DESKTOP_PAGE)

    def run_exe(self, *args, exe=None):
        return subprocess.run([exe or self.exe, *args], env=self.home.env,
                              capture_output=True, text=True, timeout=30)

    # ---- command line

    def test_help_version_and_unknown_options_never_reach_the_running_copy(self):
        self.status_area()
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(self.watcher.registered))
        v = self.run_exe("--version")
        self.assertEqual((v.returncode, v.stdout.strip()), (0, "クオルバニ問題集 " + harness.build_setting("version")))
        h = self.run_exe("--help")
        self.assertEqual(h.returncode, 0)
        self.assertIn("--hidden", h.stdout)
        for bad in ("--no-such-option", "--SELFTEST", "--selftest=1"):
            b = self.run_exe(bad)
            self.assertEqual(b.returncode, 1, b)
            self.assertEqual(len((b.stdout + b.stderr).strip().splitlines()), 1, b)
        # None of them brought the hidden window forward; a plain launch does.
        self.assertEqual(harness.windows(), [])
        self.assertEqual(self.run_exe().returncode, 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)
        self.assertEqual(app.quit(), 0)

    # ---- installed tree

    def install(self):
        """Installs the build below the test's home; answers the prefix."""
        prefix = os.path.join(self.home.root, "prefix")
        r = subprocess.run(["cmake", "--install", harness.build_dir(), "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        return prefix

    def test_installed_tree_finds_its_resources_and_web_extension(self):
        prefix = self.install()
        exe = os.path.join(prefix, "bin", "quorvani")
        self.status_area()
        app = self.start(exe=exe)
        report = self.server.next_report(kind="desktop", timeout=40)
        self.assertEqual(report, {"kind": "desktop", "desktop": True, "call": "accepted"}, app.lines)
        # The status item's image is the installed 22x22 picture, not the title in its place.
        items = harness.wait_until(self.watcher.registered)
        self.assertTrue(items)
        props = self.watcher.properties(items[0])
        [(width, height, argb)] = props["IconPixmap"]
        self.assertEqual((width, height, len(argb)), (22, 22, 22 * 22 * 4))
        self.assertTrue(any(argb[i] for i in range(0, len(argb), 4)), "a fully transparent image")
        self.assertEqual(props.get("XAyatanaLabel", ""), "")
        self.assertEqual(app.quit(), 0)

        # Without its web extension the program says so in one line and runs on.
        ext = [os.path.join(d, f) for d, _, fs in os.walk(prefix) for f in fs if f == "qvn-webext.so"]
        self.assertEqual(len(ext), 1)
        os.remove(ext[0])
        app = self.start(exe=exe)
        self.server.next_report(kind="desktop", timeout=40)
        missing = [l for l in app.lines if "qvn-webext.so" in l]
        self.assertEqual(len(missing), 1, app.lines)
        self.assertIn("見つかりません", missing[0])
        self.assertEqual(app.quit(), 0)

    # ---- signals

    def test_term_int_and_hup_quit_like_the_quit_command(self):
        frame = os.path.join(self.home.data_dir(), "window-state.json")
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig=sig.name):
                app = self.start()
                self.server.next_report(kind="desktop")
                self.assertEqual(len(harness.wait_until(harness.windows)), 1)
                if os.path.exists(frame):
                    os.remove(frame)
                app.proc.send_signal(sig)
                self.assertEqual(app.wait(15), 0, app.lines)
                # The quit clean-up ran: the frame was saved on the way out.
                with open(frame) as f:
                    self.assertEqual(sorted(json.load(f)), ["h", "w", "x", "y"])
                self.assertEqual(mode(frame), 0o600)

    # ---- private files

    def test_data_and_cache_folders_are_owner_only_under_umask_022(self):
        old = os.umask(0o022)
        try:
            app = self.start()
        finally:
            os.umask(old)
        self.server.next_report(kind="desktop")
        self.assertEqual(app.quit(), 0)
        data = self.home.data_dir()
        cache = os.path.join(self.home.env["XDG_CACHE_HOME"], harness.build_setting("bundleID"))
        for d in (data, os.path.join(data, "webkit"), cache, os.path.join(cache, "webkit")):
            self.assertEqual(mode(d), 0o700, d)
        cookies = os.path.join(data, "webkit", "cookies.sqlite")
        self.assertEqual(mode(cookies), 0o600)
        # WebKit kept its cookies in the file made for it.
        with sqlite3.connect(cookies) as db:
            names = [r[0] for r in db.execute("SELECT name FROM moz_cookies")]
        self.assertIn("qvn_e2e", names)

    # ---- status area

    def test_without_a_status_area_the_window_is_minimised_not_hidden(self):
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("minimised-no-status-area")), app.lines)
        ids = harness.wait_until(harness.windows)
        self.assertEqual(len(ids), 1, "a hidden start without a status area stays in the task switcher")
        self.assertIn("Iconic", window_hints(ids[0]))
        self.assertTrue([l for l in app.lines if "ステータスエリア" in l], app.lines)
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-minimised")), app.lines)
        self.assertEqual(len(harness.windows()), 1)

        # A status area that appears later takes over: closing hides again.
        self.status_area()
        self.assertTrue(harness.wait_until(self.watcher.registered))
        app.activate("front")
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-hidden")), app.lines)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == []))
        self.assertEqual(app.quit(), 0)

    def test_with_a_status_area_hidden_start_and_close_hide_the_window(self):
        self.status_area()
        app = self.start("--hidden")
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(self.watcher.registered))
        self.assertEqual(harness.windows(), [])
        self.assertEqual(app.qa_lines("minimised-no-status-area"), [])
        self.assertEqual(self.run_exe().returncode, 0)
        self.assertEqual(len(harness.wait_until(harness.windows)), 1)
        app.activate("close")
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("closed-hidden")), app.lines)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == []))
        self.assertEqual(app.quit(), 0)

    # ---- desktop theme

    def test_a_dark_theme_keeps_a_readable_menu_bar_over_the_cream_page(self):
        self.home.env["GTK_THEME"] = "Adwaita:dark"
        app = self.start()
        self.server.next_report(kind="desktop")
        ids = harness.wait_until(harness.windows)
        time.sleep(1)
        img = harness.screenshot(ids[0], "dark-theme")
        # The page (which paints nothing of its own) shows the cream backdrop up to the menu bar.
        mid = img.width // 2
        top = next((y for y in range(img.height) if near(img.pixel(mid, y), CREAM)), None)
        self.assertIsNotNone(top, "no cream page")
        self.assertTrue(near(img.pixel(mid, img.height - 5), CREAM))
        self.assertGreater(top, 12, "the menu bar is drawn in the page's cream")
        # The menu bar keeps the dark theme's background, and its titles stand out light on it.
        self.assertLess(luminance(img.pixel(img.width - 8, top // 2)), 90)
        light = sum(1 for y in range(top) for x in range(min(img.width, 480)) if luminance(img.pixel(x, y)) > 170)
        self.assertGreater(light, 40, "no readable menu titles")
        self.assertEqual(app.quit(), 0)

    # ---- handoffs that fail

    def no_default_application(self, *types):
        for t in types:
            r = subprocess.run(["gio", "mime", t], env=self.home.env, capture_output=True, text=True)
            if "No default applications" not in r.stdout:
                self.skipTest("this machine has a default application for " + t)

    def dialogs(self, app):
        return [l[len("[qvn-qa] dialog "):] for l in app.lines if l.startswith("[qvn-qa] dialog ")]

    def test_what_the_user_chose_says_in_an_alert_when_the_desktop_did_not_take_it(self):
        self.no_default_application("x-scheme-handler/http", "inode/directory")
        if os.path.exists("/usr/bin/gnome-control-center"):
            self.skipTest("GNOME Settings is installed")
        self.server.routes["/"] = ("text/html; charset=utf-8", (HANDOFF_PAGE % self.other).encode())
        self.addCleanup(self.server.routes.__setitem__, "/", ("text/html; charset=utf-8", DESKTOP_PAGE))
        second = harness.Server(self.other)
        self.addCleanup(second.close)
        os.makedirs(self.home.data_dir(), exist_ok=True)
        with open(os.path.join(self.home.data_dir(), "auth-trace.jsonl"), "w") as f:
            f.write('{"stage":"open_requested"}\n')
        app = self.start()
        # The page asked: it is told in its reply, as before, and no alert is shown.
        self.assertEqual(self.server.next_report(kind="handoff"),
                         {"kind": "handoff", "external": "error:このリンクは外で開けません",
                          "privacy": "error:この設定の画面は開けません"})
        time.sleep(1)
        self.assertEqual(self.dialogs(app), [])
        # A link the user clicks, the privacy items of the menu, and the data menu's two places.
        ids = harness.wait_until(harness.windows)
        click(ids[0], 0.5, 0.5)
        self.assertTrue(harness.wait_until(lambda: self.dialogs(app)), app.lines[-10:])
        app.activate("privacy-microphone")
        app.activate("privacy-speech")
        app.menu("data-reveal").wait(15)
        app.menu("auth-trace").wait(15)
        self.assertTrue(harness.wait_until(lambda: len(self.dialogs(app)) >= 5), app.lines[-10:])
        self.assertEqual(self.dialogs(app), ["ブラウザで開けませんでした", "設定を開けませんでした", "設定を開けませんでした",
                                             "バックアップの保存先を開けませんでした", "ログイン診断の記録を開けませんでした"])
        # The link handed out did not take the page away.
        self.assertEqual(len(harness.windows()), 1)
        self.assertEqual(app.quit(), 0)

    # ---- hotkey

    def window_manager(self):
        if not shutil.which("openbox"):
            self.skipTest("needs openbox (tools/deps.sh installs it)")
        log = os.path.join(self.home.root, "openbox.log")
        with open(log, "w") as out:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.home.env, stdout=out, stderr=subprocess.STDOUT)

        def stop():
            wm.terminate()
            wm.wait(10)
        self.addCleanup(stop)
        running = lambda: subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                                         text=True).stdout.count("window id")
        if not harness.wait_until(lambda: running() or wm.poll() is not None, 30) or wm.poll() is not None:
            with open(log) as f:
                self.fail("openbox did not start: " + f.read())

    def test_under_a_window_manager_the_hotkey_hides_the_window_in_front_and_brings_it_back(self):
        self.window_manager()
        self.status_area()
        app = self.start()
        self.server.next_report(kind="desktop")
        self.assertTrue(harness.wait_until(self.watcher.registered))
        ids = harness.wait_until(harness.windows)
        active = lambda: subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        state = lambda: (harness.windows(), active(), app.lines[-6:])
        self.assertTrue(harness.wait_until(lambda: active() == ids[0]), "the window never came to the front")
        subprocess.run(["xdotool", "key", "ctrl+shift+y"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == []),
                        ("the hotkey left the window in front", state()))
        subprocess.run(["xdotool", "key", "ctrl+shift+y"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: harness.windows() == ids and active() == ids[0]),
                        ("the hotkey did not bring the window back", state()))
        # Behind another program's window it comes to the front instead of hiding.
        self.beside(subprocess.Popen(["xmessage", "-name", "other", "other program"], env=self.home.env))
        self.assertTrue(harness.wait_until(lambda: active() not in ("", ids[0])),
                        ("the other window never took the focus", state()))
        subprocess.run(["xdotool", "key", "ctrl+shift+y"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: active() == ids[0]),
                        ("the hotkey did not bring the window forward", state()))
        self.assertEqual(harness.windows(), ids)
        self.assertEqual(len(app.qa_lines("hotkey")), 3)
        self.assertEqual(app.quit(), 0)

    # ---- mini mode

    def test_mini_mode_keeps_its_menu_bar_as_the_way_back_without_a_status_area(self):
        app = self.start()
        self.server.next_report(kind="desktop")
        ids = harness.wait_until(harness.windows)
        before = geometry(ids[0])[2:]
        click(ids[0], 0.5, 0.5)
        subprocess.run(["xdotool", "key", "ctrl+shift+m"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("mini true")), app.lines[-10:])
        self.assertTrue(harness.wait_until(lambda: geometry(ids[0])[2:] == (440, 780)), geometry(ids[0]))
        time.sleep(0.5)
        img = harness.screenshot(ids[0], "mini-mode")
        top = next((y for y in range(img.height) if near(img.pixel(img.width // 2, y), CREAM)), img.height)
        self.assertGreater(top, 12, "no menu bar in mini mode")
        # Out again through the menu bar, as a user would: "表示", then its mini-mode item.
        x, y = geometry(ids[0])[:2]
        subprocess.run(["xdotool", "mousemove", str(x + 183), str(y + top // 2), "click", "1"], timeout=10)
        time.sleep(0.5)
        harness.screenshot("root", "mini-mode-menu")
        subprocess.run(["xdotool", "key", "Down", "Down", "Return"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: app.qa_lines("mini false")), app.lines[-10:])
        self.assertTrue(harness.wait_until(lambda: geometry(ids[0])[2:] == before), (geometry(ids[0]), before))
        # And by the keyboard alone: F10 opens the menu bar.
        subprocess.run(["xdotool", "key", "ctrl+shift+m"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: len(app.qa_lines("mini true")) == 2), app.lines[-10:])
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "--delay", "150", "F10", "Right", "Right", "Down", "Down", "Return"], timeout=10)
        self.assertTrue(harness.wait_until(lambda: len(app.qa_lines("mini false")) == 2), app.lines[-10:])
        self.assertEqual(app.quit(), 0)

    # ---- keys

    def test_the_page_gets_editing_keys_first_and_the_menus_only_what_it_leaves(self):
        self.server.routes["/"] = ("text/html; charset=utf-8", KEYS_PAGE)
        self.addCleanup(self.server.routes.__setitem__, "/", ("text/html; charset=utf-8", DESKTOP_PAGE))
        app = self.start()
        self.assertEqual(self.server.next_report(kind="loaded")["loads"], 1)
        ids = harness.wait_until(harness.windows)
        click(ids[0], 0.1, 0.1)  # into the text area
        subprocess.run(["xdotool", "type", "--delay", "30", "abc"], timeout=10)
        seen = []
        for key in ("ctrl+a", "ctrl+z", "ctrl+r"):
            subprocess.run(["xdotool", "key", key], timeout=10)
            seen.append(self.server.next_report(kind="key", timeout=10))
        self.assertEqual([r["key"] for r in seen], ["a", "z", "r"])
        self.assertEqual(seen[0]["value"], "abc")
        # The page kept Ctrl+R: the menu's reload never ran.
        time.sleep(2)
        self.assertTrue(self.server.reports.empty(), "the page was loaded again")
        # A shortcut the page leaves alone still reaches the menu: Ctrl+Q quits.
        subprocess.run(["xdotool", "key", "ctrl+q"], timeout=10)
        self.assertEqual(self.server.next_report(kind="key", timeout=10)["key"], "q")
        self.assertEqual(app.wait(15), 0, app.lines[-10:])

    # ---- icon

    def about_box(self, app, name):
        app.activate("about")
        about = harness.wait_until(lambda: harness.windows(pattern="(About|について).*クオルバニ問題集"))
        self.assertTrue(about, "no About box")
        time.sleep(0.5)
        return harness.screenshot(about[0], name)

    def assert_window_icon(self, wid):
        r = subprocess.run(["xprop", "-id", wid, "_NET_WM_ICON"], capture_output=True, text=True)
        self.assertIn("Icon (", r.stdout, "the window names no icon for task bars and Alt+Tab")

    def test_from_the_build_tree_windows_and_the_about_box_show_the_resources_icon(self):
        app = self.start()
        self.server.next_report(kind="desktop")
        ids = harness.wait_until(harness.windows)
        self.assert_window_icon(ids[0])
        logo = self.about_box(app, "about-build-tree")
        self.assertGreater(logo.count(ORANGE), 2000, "the About box shows no logo")
        self.assertEqual(app.quit(), 0)

    def test_the_installed_program_takes_its_icon_from_the_icon_theme_by_name(self):
        prefix = self.install()
        share = os.path.join(prefix, "share")
        themed = os.path.join(share, "icons", "hicolor", "scalable", "apps", harness.build_setting("bundleID") + ".svg")
        self.assertTrue(os.path.isfile(themed))
        # A theme's own drawing of the icon (blue here) is what the desktop shows.
        with open(themed, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128">'
                    '<rect width="128" height="128" fill="#285ae6"/></svg>')
        self.home.env["XDG_DATA_DIRS"] = share + ":" + os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")
        app = self.start(exe=os.path.join(prefix, "bin", "quorvani"))
        self.server.next_report(kind="desktop", timeout=40)
        ids = harness.wait_until(harness.windows)
        self.assert_window_icon(ids[0])
        logo = self.about_box(app, "about-installed")
        self.assertGreater(logo.count(BLUE), 2000, "the About box does not show the theme's icon")
        self.assertLess(logo.count(ORANGE), 100)
        self.assertEqual(app.quit(), 0)

    # ---- dialogs

    def backups(self, kind):
        return sorted(glob.glob(os.path.join(self.home.data_dir(), "backups", "qvn-%s-*.json" % kind)))

    def test_confirmations_put_the_action_on_the_right_as_gnome_does(self):
        app = self.start()
        self.server.next_report(kind="desktop")
        harness.wait_until(harness.windows)
        # The first start's own backup is a job too: a restore asked for while it runs is refused as busy.
        self.assertTrue(harness.wait_until(lambda: any("snapshot saved pre-update" in l for l in app.lines), 60),
                        app.lines[-20:])
        app.menu("data-backup")
        self.assertTrue(harness.wait_until(lambda: self.backups("manual"), 60), app.lines[-20:])
        name = os.path.basename(self.backups("manual")[0])
        for side, fx, restores in (("left", 0.25, False), ("right", 0.75, True)):
            with self.subTest(side=side):
                call = app.menu("restore:" + name)
                ids = harness.wait_until(lambda: len(harness.windows()) >= 2 and harness.windows())
                self.assertTrue(ids and len(ids) >= 2, "no confirmation shown")
                dialog = ids[-1]
                harness.screenshot(dialog, "confirmation-" + side)
                click(dialog, fx, 0.93)
                self.assertTrue(harness.wait_until(lambda: len(harness.windows()) == 1), "the dialog stayed")
                call.wait(15)
                if restores:
                    self.assertTrue(harness.wait_until(lambda: self.backups("pre-restore"), 60), app.lines[-20:])
                else:
                    time.sleep(2)
                    self.assertEqual(self.backups("pre-restore"), [], "やめる on the left restored")
        self.assertEqual(app.quit(), 0)

    def export_at_once(self, cwd):
        # Saving at once keeps the suggested name in the folder the dialog started in.
        app = self.start(cwd=cwd)
        self.server.next_report(kind="desktop")
        harness.wait_until(harness.windows)
        app.menu("data-export")
        chooser = harness.wait_until(lambda: harness.windows("バックアップを書き出す"))
        self.assertTrue(chooser, "no export dialog")
        time.sleep(0.5)
        harness.screenshot(chooser[0], "export-dialog")
        subprocess.run(["xdotool", "windowfocus", "--sync", chooser[0], "key", "Return"], timeout=10)
        return app

    def test_the_export_dialog_starts_in_the_documents_folder(self):
        docs = os.path.join(self.home.env["HOME"], "書類")
        os.makedirs(docs)
        with open(os.path.join(self.home.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/書類"\n')
        elsewhere = tempfile.mkdtemp(prefix="qvn-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        app = self.export_at_once(elsewhere)
        exported = lambda: glob.glob(os.path.join(docs, "quorvani-backup-*.json"))
        self.assertTrue(harness.wait_until(exported, 60), (os.listdir(elsewhere), app.lines[-20:]))
        self.assertEqual(os.listdir(elsewhere), [])
        self.assertEqual(app.quit(), 0)

        # Without a documents folder the dialog starts at home.
        os.remove(os.path.join(self.home.env["XDG_CONFIG_HOME"], "user-dirs.dirs"))
        shutil.rmtree(docs)
        app = self.export_at_once(elsewhere)
        home = lambda: glob.glob(os.path.join(self.home.env["HOME"], "quorvani-backup-*.json"))
        self.assertTrue(harness.wait_until(home, 60), (os.listdir(elsewhere), app.lines[-20:]))
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    unittest.main()
