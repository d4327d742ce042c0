"""The update check against a local feed: a newer item names the new version and opens its page, the same
version is the latest, a feed that cannot be read is a failed check; the start-up check speaks only for a
newer version."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

FEED = "/appcast.xml"


def feed(version):
    return ('<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>'
            '<item><title>v</title><sparkle:version>%s</sparkle:version>'
            '<sparkle:releaseNotesLink>https://127.0.0.1/notes/%s</sparkle:releaseNotesLink></item>'
            '</channel></rss>' % (version, version)).encode()


def dropped(handler):
    handler.close_connection = True  # no answer at all


def not_found(handler):
    handler.send_error(404)


class UpdateCheck(harness.AppTestCase):
    servers_per_test = True

    def setUp(self):
        super().setUp()
        self.version = harness.build_setting("version")
        self.hits = 0

    def serve(self, answer):
        def route(handler):
            self.hits += 1
            if callable(answer):
                answer(handler)
                return
            handler.send_response(200)
            handler.send_header("Content-Type", "application/xml")
            handler.send_header("Content-Length", str(len(answer)))
            handler.end_headers()
            handler.wfile.write(answer)
        self.server.routes[FEED] = route

    def start(self):
        super().start()
        self.assertTrue(harness.wait_until(lambda: self.hits >= 1, 20), "no start-up check")

    def lines(self, prefix):
        return [l for l in self.app.lines if l.startswith("[qvn-qa] " + prefix)]

    def menu_check(self, state, dialog):
        self.app.activate("update-check")
        self.assertTrue(harness.wait_until(lambda: self.lines("dialog "), 15), self.app.lines)
        self.assertEqual(self.lines("update-check"), ["[qvn-qa] update-check " + state])
        self.assertEqual(self.lines("dialog "), ["[qvn-qa] dialog " + dialog])

    def test_newer_item_names_the_version_and_opens_its_page(self):
        self.serve(feed("9.9.9"))
        self.start()
        # The start-up check speaks for a newer version, and so does the menu.
        self.assertTrue(harness.wait_until(lambda: self.lines("external"), 15), self.app.lines)
        self.assertEqual(self.lines("dialog "), ["[qvn-qa] dialog 新しい版 9.9.9 が出ています"])
        self.app.activate("update-check")
        self.assertTrue(harness.wait_until(lambda: len(self.lines("external")) == 2, 15), self.app.lines)
        self.assertEqual(self.lines("update-check"), ["[qvn-qa] update-check hasItem"] * 2)
        self.assertEqual(len(self.lines("dialog ")), 2)

    def test_same_version_is_the_latest(self):
        self.serve(feed(self.version))
        self.start()
        self.menu_check("hasItem", "最新の版です（%s）" % self.version)
        self.assertEqual(self.lines("external"), [])

    def test_feed_that_cannot_be_read_fails_the_check(self):
        for answer in (dropped, not_found):
            with self.subTest(answer=answer.__name__):
                self.hits = 0
                self.serve(answer)
                self.start()
                self.menu_check("unreachable", "いまは新しい版を確かめられませんでした")
                self.app.kill()
                self.app = None


if __name__ == "__main__":
    unittest.main()
