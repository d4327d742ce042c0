"""Backup and restore of real page storage through the running application:
every kind of value IndexedDB can hold comes back exactly, the sign-in keys
stay out of the files and untouched by a restore."""
import glob
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

PAGE = r"""<!doctype html><meta charset="utf-8"><title>storage</title><script>
const post = (o) => fetch('/report', { method: 'POST', body: JSON.stringify(o) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const req = (r) => new Promise((res, rej) => { r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
const txDone = (tx) => new Promise((res, rej) => { tx.oncomplete = res; tx.onerror = () => rej(tx.error); tx.onabort = () => rej(tx.error); });

function open(name, version, upgrade) {
  return new Promise((res, rej) => {
    const r = version ? indexedDB.open(name, version) : indexedDB.open(name);
    r.onupgradeneeded = () => upgrade && upgrade(r.result);
    r.onsuccess = () => res(r.result);
    r.onerror = () => rej(r.error);
  });
}

const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
// A text that tells every value apart, type included.
async function desc(v) {
  if (v === undefined) return 'U';
  if (v === null) return 'N';
  if (typeof v === 'number') return Object.is(v, -0) ? 'n:-0' : 'n:' + String(v);
  if (typeof v === 'bigint') return 'I:' + v;
  if (typeof v === 'string') return 's:' + JSON.stringify(v);
  if (typeof v === 'boolean') return 'b:' + v;
  const tag = Object.prototype.toString.call(v).slice(8, -1);
  if (tag === 'Date') return 'D:' + v.getTime();
  if (tag === 'RegExp') return 'R:' + v.source + '/' + v.flags;
  if (tag === 'ArrayBuffer') return 'AB:' + hex(new Uint8Array(v));
  if (ArrayBuffer.isView(v)) return tag + ':' + hex(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
  if (tag === 'Blob' || tag === 'File') return tag + ':' + v.type + ':' + (v.name || '') + ':' + hex(new Uint8Array(await v.arrayBuffer()));
  if (tag === 'Map') { const out = []; for (const [k, x] of v) out.push((await desc(k)) + '=>' + (await desc(x))); return 'M{' + out.join(',') + '}'; }
  if (tag === 'Set') { const out = []; for (const x of v) out.push(await desc(x)); return 'S{' + out.join(',') + '}'; }
  if (Array.isArray(v)) { const out = []; for (let i = 0; i < v.length; i++) out.push(await desc(v[i])); return '[' + out.join(',') + ']'; }
  const out = [];
  for (const k of Object.keys(v).sort()) out.push(JSON.stringify(k) + ':' + (await desc(v[k])));
  return '{' + out.join(',') + '}';
}

async function dump() {
  const ls = {};
  for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); ls[k] = localStorage.getItem(k); }
  const dbs = [];
  for (const info of (await indexedDB.databases()).sort((a, b) => a.name < b.name ? -1 : 1)) {
    const db = await open(info.name);
    const d = { name: info.name, version: db.version, stores: [] };
    for (const sn of Array.from(db.objectStoreNames).sort()) {
      const st = db.transaction(sn, 'readonly').objectStore(sn);
      const indexes = Array.from(st.indexNames).sort().map((n) => { const ix = st.index(n); return [n, JSON.stringify(ix.keyPath), ix.unique, ix.multiEntry]; });
      const [keys, values] = await Promise.all([req(st.getAllKeys()), req(st.getAll())]);
      const records = [];
      for (let i = 0; i < keys.length; i++) records.push((await desc(keys[i])) + ' = ' + (await desc(values[i])));
      d.stores.push({ name: sn, keyPath: JSON.stringify(st.keyPath), autoIncrement: st.autoIncrement, indexes, records });
    }
    db.close();
    dbs.push(d);
  }
  return { ls, dbs };
}

async function seed() {
  localStorage.setItem('plain', 'v');
  localStorage.setItem('json', '{"a":1,"format":"x"}');
  localStorage.setItem('unicode', '日本語😀\u0000end');
  localStorage.setItem('sb-proj-auth-token', 'SECRET-ONE');
  // Lone surrogates, which JSON cannot carry as they are.
  localStorage.setItem('cut\ud83d', 'emoji \ude00 cut');
  const db = await open('app-db', 3, (d) => {
    const notes = d.createObjectStore('notes', { keyPath: 'id' });
    notes.createIndex('by-tag', 'tag', { multiEntry: true });
    notes.createIndex('by-when', 'when', { unique: false });
    d.createObjectStore('kv', { autoIncrement: true });
    d.createObjectStore('nested', { keyPath: ['a', 'b'] });
    d.createObjectStore('bulk');
    d.createObjectStore('auto', { keyPath: 'n', autoIncrement: true });
  });
  const tx = db.transaction(['notes', 'kv', 'nested', 'bulk', 'auto'], 'readwrite');
  const notes = tx.objectStore('notes');
  notes.put({ id: 1, tag: ['a', 'b'], when: new Date(1700000000000), body: 'x' });
  notes.put({ id: 2, nested: { $qvn: 'fake', deep: [1, null, undefined, { $qvn: 'num', v: 'NaN' }] } });
  notes.put({ id: 3, bin: new Uint8Array([0, 1, 255]).buffer, view: new Float32Array([1.5, -0]),
              dv: new DataView(new Uint8Array([9, 8]).buffer), map: new Map([['k', 1], [2, new Date(5)]]),
              set: new Set([1, '1']), nan: NaN, inf: -Infinity, negzero: -0, big: 12345678901234567890n,
              re: /a+b/gi, blob: new Blob(['hello'], { type: 'text/plain' }),
              file: new File(['file-body'], 'n.txt', { type: 'text/x', lastModified: 42 }),
              boxed: [true, 'text', 7], sparse: [1, , 3] });
  notes.put({ id: 4.5, text: 'a'.repeat(100000) });
  notes.put({ id: 5, lone: '\ud800', ['key\udfff']: 1 });
  const kv = tx.objectStore('kv');
  kv.add('first');
  kv.put('array key', ['x', 2]);
  kv.put('date key', new Date(0));
  kv.put('binary key', new Uint8Array([1, 2]).buffer);
  kv.put('string key', 'str');
  kv.put('lone key', 'x\udbff');
  tx.objectStore('nested').put({ a: 1, b: 'z', v: true });
  // Many records of every key type, read in several batches.
  const bulk = tx.objectStore('bulk');
  for (let i = 0; i < 1500; i++) {
    const key = [i, 'k' + i, new Date(i * 1000), [i % 7, 'a' + i], new Uint8Array([i >> 8, i & 255]).buffer][i % 5];
    const value = i % 300 === 7 ? new Blob(['blob ' + i]) :
      i % 11 === 0 ? { i, lone: 'x\udc00' + i, when: new Date(i), inf: Infinity } :
      i % 13 === 0 ? { $qvn: 'own', i } : 'v'.repeat(i % 97) + i;
    bulk.put(value, key);
  }
  const auto = tx.objectStore('auto');
  for (let i = 0; i < 5; i++) auto.add({ body: 'auto ' + i });
  await txDone(tx);
  db.close();
  (await open('second-db', 1, (d) => d.createObjectStore('empty'))).close();
  localStorage.setItem('seeded', '1');
  // A run of surrogate pairs placed so that the snapshot text's first cut,
  // at 1048576 code units when it travels beside its message, falls inside a pair.
  const run = '\ud83d\ude00'.repeat(600000);
  const putPairs = async (text) => {
    const d = await open('app-db');
    const t = d.transaction('notes', 'readwrite');
    t.objectStore('notes').put({ id: 6, pairs: text });
    await txDone(t);
    d.close();
  };
  await putPairs(run);
  const at = JSON.stringify(await window.QvnStorageSnapshot.build()).indexOf(run.slice(0, 8));
  if ((1048576 - at) % 2 === 0) await putPairs('x' + run);
}

async function mutate() {
  localStorage.setItem('plain', 'changed');
  localStorage.setItem('extra', 'new');
  localStorage.removeItem('unicode');
  localStorage.setItem('sb-proj-auth-token', 'SECRET-TWO');
  await req(indexedDB.deleteDatabase('second-db'));
  (await open('third-db', 1, (d) => d.createObjectStore('t'))).close();
  const db = await open('app-db');
  const tx = db.transaction(['notes', 'kv'], 'readwrite');
  tx.objectStore('notes').clear();
  tx.objectStore('kv').add('after');
  await txDone(tx);
  db.close();
}

(async () => {
  if (!localStorage.getItem('seeded')) await seed();
  await post({ kind: 'dump', dump: await dump() });
  window.QvnDesktop.pageOk();
  for (;;) {
    const cmd = await (await fetch('/cmd?' + Date.now())).text();
    if (cmd === 'mutate' && !window.__mutated) {
      window.__mutated = true;
      await mutate();
      await post({ kind: 'mutated', dump: await dump() });
    }
    if (cmd === 'snapshot' && !window.__snapped) {
      window.__snapped = true;
      await post({ kind: 'snapshot', text: JSON.stringify(await window.QvnStorageSnapshot.build()) });
    }
    if (cmd === 'grow' && !window.__grown) {
      window.__grown = true;
      // A long text dense with escapes and multi-byte characters: whatever
      // place a long text is cut at, it is cut near one.
      const db = await open('app-db');
      const t = db.transaction('notes', 'readwrite');
      t.objectStore('notes').put({ id: 7, dense: '\\"\u00e9\n\ud83d\ude00'.repeat(1000000) + 'end' });
      await txDone(t);
      db.close();
      await post({ kind: 'grown', dump: await dump() });
    }
    if (cmd === 'next-key' && !window.__keyed) {
      window.__keyed = true;
      const db = await open('app-db');
      const key = await req(db.transaction('kv', 'readwrite').objectStore('kv').add('next'));
      db.close();
      await post({ kind: 'next-key', key });
    }
    await sleep(150);
  }
})().catch((e) => post({ kind: 'error', detail: String(e && e.stack || e) }));
</script>"""

# A page storage script that runs a job with the bridge handler itself: a
# backup sends the bare header; a restore sends a long safety copy as a list
# of strings, then takes the snapshot once whole and once piece by piece.
PROBE = r"""(function () {
  var h = window.webkit.messageHandlers.qvn;
  var post = function (o) { return fetch('/report', { method: 'POST', body: JSON.stringify(o) }); };
  var head = '{"format":"quorvani-storage-snapshot/1","origin":' + JSON.stringify(location.origin);
  window.QvnStorageSnapshot = {};
  window.__qvnStorageJob = function (op, nonce) {
    if (op === 'backup') {
      h.postMessage({ cmd: 'snapshot_put', args: { nonce: nonce, role: 'target', body: head + '}' } });
      return true;
    }
    var pre = [head, ',"pad":"', 'p\u00e9'.repeat(100000), '"}'];
    // Every list of strings stands for its concatenation, the short role beside the long body too.
    h.postMessage({ cmd: 'snapshot_put', args: { nonce: nonce, role: ['p', 're'], body: pre } }, 'pieces').then(function () {
      return h.postMessage({ cmd: 'snapshot_take', args: { nonce: nonce } });
    }).then(function (text) {
      return h.postMessage({ cmd: 'snapshot_take', args: { nonce: nonce } }, 'pieces').then(function (read) {
        var parts = [];
        for (var i = 0, p; typeof (p = read(i)) === 'string'; i++) parts.push(p);
        var again = read(0) === parts[0];
        read(-1);
        return post({ kind: 'taken', text: text, pieces: parts.length, joined: parts.join('') === text,
                      again: again, after: read(0) });
      });
    }).then(function () {
      return h.postMessage({ cmd: 'snapshot_done', args: { nonce: nonce, result: { ok: true, rolledBack: false } } });
    }).catch(function (e) { post({ kind: 'error', detail: String(e) }); });
    return true;
  };
})();"""

LOGIN = "sb-proj-auth-token"


class Backup(harness.AppTestCase):
    def setUp(self):
        super().setUp()
        self.server.routes["/"] = ("text/html; charset=utf-8", PAGE.encode())
        self.server.routes["/cmd"] = ("text/plain", b"")
        self.start(exe=harness.app_copy(self.home.root))

    def report(self, kind, timeout=60):
        r = self.server.next_report(timeout=timeout)
        self.assertNotEqual(r.get("kind"), "error", r)
        self.assertEqual(r.get("kind"), kind, r)
        return r

    def backups(self):
        return sorted(glob.glob(os.path.join(self.home.data_dir(), "backups", "qvn-*.json")))

    def activate(self, ident):
        self.app.menu(ident)

    def answer_confirmation(self):
        ids = harness.wait_until(lambda: len(harness.windows()) >= 2 and harness.windows(), 20)
        self.assertTrue(ids and len(ids) >= 2, "no confirmation shown")
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=10)
        subprocess.run(["xdotool", "key", "Return"], timeout=10)

    def pre_update_backup(self):
        # The first check after a new version backs everything up.
        self.assertTrue(harness.wait_until(lambda: any("snapshot saved pre-update" in l for l in self.app.lines), 60),
                        self.app.lines[-20:])
        return self.backups()

    def test_restore_brings_back_every_value_and_keeps_the_sign_in(self):
        seeded = self.report("dump")["dump"]
        self.assertEqual(seeded["ls"][LOGIN], "SECRET-ONE")
        files = self.pre_update_backup()
        self.assertEqual(len(files), 1)
        with open(files[0], encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn("SECRET-ONE", text)
        self.assertNotIn(LOGIN, text)
        self.assertEqual(os.stat(files[0]).st_mode & 0o777, 0o600)

        self.server.routes["/cmd"] = ("text/plain", b"mutate")
        changed = self.report("mutated")["dump"]
        self.server.routes["/cmd"] = ("text/plain", b"")
        self.assertNotEqual(changed["dbs"], seeded["dbs"])

        self.activate("restore:" + os.path.basename(files[0]))
        self.answer_confirmation()
        restored = self.report("dump", timeout=90)["dump"]

        login = restored["ls"].pop(LOGIN)
        seeded["ls"].pop(LOGIN)
        self.assertEqual(login, "SECRET-TWO")  # the current sign-in stays
        self.assertEqual(restored["ls"], seeded["ls"])
        self.assertEqual(restored["dbs"], seeded["dbs"])
        kinds = [os.path.basename(p).split("-20")[0] for p in self.backups()]
        self.assertIn("qvn-pre-restore", kinds)
        self.assertTrue(harness.wait_until(
            lambda: any("snapshot result ok=true rolledBack=false error=NONE mismatch=0" in l for l in self.app.lines), 10),
            [l for l in self.app.lines if "snapshot" in l])

        # The key generator of an auto-increment store goes on after the restored keys.
        self.server.routes["/cmd"] = ("text/plain", b"next-key")
        self.assertEqual(self.report("next-key")["key"], 2)

    def test_backup_text_is_the_snapshot_object_as_json(self):
        self.report("dump")
        files = self.pre_update_backup()
        self.assertEqual(len(files), 1)
        with open(files[0], encoding="utf-8") as f:
            stored = f.read()
        self.server.routes["/cmd"] = ("text/plain", b"snapshot")
        built = self.report("snapshot")["text"]
        self.server.routes["/cmd"] = ("text/plain", b"")
        # The two were made at different times; the first "createdAt" is the snapshot's own.
        stamp = re.compile(r'"createdAt":\d+')
        built = stamp.sub(stamp.search(stored).group(0), built, count=1)
        if stored != built:
            at = next((i for i, (a, b) in enumerate(zip(stored, built)) if a != b), min(len(stored), len(built)))
            self.fail("texts differ at %d of %d/%d: %r / %r" % (at, len(stored), len(built),
                                                                stored[at - 80:at + 80], built[at - 80:at + 80]))
        stores = {s["name"]: s for d in json.loads(stored)["indexedDB"] for s in d["stores"]}
        self.assertEqual(len(stores["bulk"]["records"]), 1500)
        self.assertEqual(len(stores["auto"]["records"]), 5)

    def press(self, key, known):
        """Presses `key` in the newest visible window not in `known`; answers its id."""
        ids = harness.wait_until(lambda: [w for w in harness.windows() if w not in known], 20)
        self.assertTrue(ids, "no question shown")
        subprocess.run(["xdotool", "windowfocus", "--sync", ids[-1]], timeout=10)
        subprocess.run(["xdotool", "key", key], timeout=10)
        return ids[-1]

    def start_again(self, exe):
        self.server.drain()
        self.start(exe=exe)
        return self.report("dump")["dump"]

    def unfinished_asked(self):
        self.assertTrue(harness.wait_until(
            lambda: any(l.startswith("[qvn-qa] restore-unfinished ") for l in self.app.lines), 60), self.app.lines[-20:])
        return next(l for l in self.app.lines if l.startswith("[qvn-qa] restore-unfinished ")).split(" ", 2)[2]

    def test_a_restore_cut_off_is_offered_back_from_its_safety_copy_at_the_next_start(self):
        seeded = self.report("dump")["dump"]
        files = self.pre_update_backup()
        self.server.routes["/cmd"] = ("text/plain", b"mutate")
        changed = self.report("mutated")["dump"]
        self.server.routes["/cmd"] = ("text/plain", b"")
        plain = os.path.join(self.home.root, "app", "quorvani")  # the copy setUp started
        with open(os.path.join(os.path.dirname(plain), "resources", "storage-snapshot.js"), encoding="utf-8") as f:
            script = f.read()
        self.app.quit()

        # A copy whose page script stops for good once the backup is applied,
        # before it reports the end: the program is then killed mid-restore.
        applied = "return apply(snap).then(function () {"
        self.assertIn(applied, script)
        stalls = script.replace(applied, "return apply(snap).then(function () { return fetch('/report', "
                                "{ method: 'POST', body: JSON.stringify({ kind: 'applied' }) })"
                                ".then(function () { return new Promise(function () {}); }); }).then(function () {")
        stalled = os.path.join(self.home.root, "stalled")
        os.makedirs(stalled)
        exe = harness.app_copy(stalled, {"storage-snapshot.js": stalls})
        # (WebKit may not have written the latest localStorage changes at quit.)
        current = self.start_again(exe)
        self.assertEqual(current["dbs"], changed["dbs"])
        # The day's first automatic backup must not hold the job when the restore starts.
        self.assertTrue(harness.wait_until(lambda: any("snapshot saved auto" in l for l in self.app.lines), 60),
                        self.app.lines[-20:])
        self.activate("restore:" + os.path.basename(files[0]))
        self.answer_confirmation()
        self.report("applied", timeout=90)
        self.app.kill()
        copies = [p for p in self.backups() if "qvn-pre-restore-" in p]
        self.assertEqual(len(copies), 1)
        copy = os.path.basename(copies[0])

        # Next start: asked once, naming the safety copy; unanswered (killed
        # again) it is asked again at the start after.
        self.assertEqual(self.start_again(plain)["dbs"], seeded["dbs"])
        self.assertEqual(self.unfinished_asked(), copy)
        harness.wait_until(lambda: len(harness.windows()) >= 2, 20)
        self.app.kill()
        self.start_again(plain)
        self.assertEqual(self.unfinished_asked(), copy)
        self.assertFalse(any("snapshot-job restore" in l for l in self.app.lines), "restored without a yes")

        # Yes, then the data menu's own confirmation: the data from before the
        # cut-off restore comes back.
        question = self.press("Return", harness.windows()[:1])
        self.press("Return", harness.windows()[:1] + [question])
        restored = self.report("dump", timeout=90)["dump"]
        self.assertEqual(restored, current)
        self.assertTrue(harness.wait_until(
            lambda: any("snapshot result ok=true" in l for l in self.app.lines), 30), self.app.lines[-20:])
        self.assertFalse(os.path.exists(os.path.join(self.home.data_dir(), "restore-underway.txt")))
        self.assertEqual(len([l for l in self.app.lines if "restore-unfinished" in l]), 1)

    def command(self, cmd, kind):
        self.server.routes["/cmd"] = ("text/plain", cmd)
        dump = self.report(kind, timeout=90)["dump"]
        self.server.routes["/cmd"] = ("text/plain", b"")
        return dump

    def restore_file(self, name, text):
        """Restores the backup `text` stored as `name`; the page's dump after it
        and the line of the job's result."""
        with open(os.path.join(self.home.data_dir(), "backups", name), "w", encoding="utf-8") as f:
            f.write(text)
        results = lambda: [l for l in self.app.lines if "snapshot result" in l]  # noqa: E731
        seen = len(results())
        self.server.drain()
        self.activate("restore:" + name)
        self.answer_confirmation()
        dump = self.report("dump", timeout=120)["dump"]
        self.assertTrue(harness.wait_until(lambda: len(results()) > seen, 20), self.app.lines[-20:])
        return dump, results()[seen]

    def test_a_restore_that_fails_part_way_puts_back_exactly_what_was_there(self):
        seeded = self.report("dump")["dump"]
        files = self.pre_update_backup()
        self.command(b"mutate", "mutated")
        # What is there before the restores: the changed data and one long text.
        current = self.command(b"grow", "grown")
        dense = [r for d in current["dbs"] if d["name"] == "app-db" for s in d["stores"] if s["name"] == "notes"
                 for r in s["records"]]
        self.assertEqual(len(dense), 1)
        with open(files[0], encoding="utf-8") as f:
            snap = json.load(f)
        notes = next(s for d in snap["indexedDB"] if d["name"] == "app-db" for s in d["stores"] if s["name"] == "notes")
        notes["records"].append({"k": 7, "v": {"id": 7, "dense": '\\"\u00e9\n\U0001F600' * 1000000 + "end"}})
        good = json.dumps(snap, ensure_ascii=False, separators=(",", ":"))
        # Written after the others, a database whose two records break its
        # unique index: the restore fails once everything else is replaced.
        snap["indexedDB"].append({"name": "zz-broken", "version": 1, "stores": [{
            "name": "u", "keyPath": "id", "autoIncrement": False,
            "indexes": [{"name": "by-x", "keyPath": "x", "unique": True, "multiEntry": False}],
            "records": [{"k": 1, "v": {"id": 1, "x": "same"}}, {"k": 2, "v": {"id": 2, "x": "same"}}]}]})
        bad = json.dumps(snap, ensure_ascii=False, separators=(",", ":"))

        restored, result = self.restore_file("qvn-manual-20261006T000000000Z.json", bad)
        self.assertIn("ok=false rolledBack=true", result)
        self.assertEqual(restored, current)

        # The same backup without the broken database: the long text comes
        # through the pieces it travels in exactly.
        restored, result = self.restore_file("qvn-manual-20261006T000001000Z.json", good)
        self.assertIn("ok=true rolledBack=false error=NONE mismatch=0", result)
        for d in seeded["dbs"]:
            for s in d["stores"]:
                if d["name"] == "app-db" and s["name"] == "notes":
                    s["records"] += dense
        self.assertEqual(restored["dbs"], seeded["dbs"])
        seeded["ls"].pop(LOGIN)
        self.assertEqual(restored["ls"].pop(LOGIN), "SECRET-TWO")
        self.assertEqual(restored["ls"], seeded["ls"])

    def test_a_long_text_goes_to_the_application_and_comes_back_whole_or_piece_by_piece(self):
        self.report("dump")
        self.pre_update_backup()
        self.app.quit()
        probe = os.path.join(self.home.root, "probe")
        os.makedirs(probe)
        self.start_again(harness.app_copy(probe, {"storage-snapshot.js": PROBE}))
        self.assertTrue(harness.wait_until(lambda: any("snapshot saved auto" in l for l in self.app.lines), 60),
                        self.app.lines[-20:])
        # Cut into pieces of 4 MiB, the text is cut inside a character or an escape.
        text = json.dumps({"format": "quorvani-storage-snapshot/1", "origin": harness.build_setting("origin"),
                           "long": '\\"\u00e9\n\U0001F600' * 1000000}, ensure_ascii=False, separators=(",", ":"))
        name = "qvn-manual-20261006T000000000Z.json"
        with open(os.path.join(self.home.data_dir(), "backups", name), "w", encoding="utf-8") as f:
            f.write(text)
        self.activate("restore:" + name)
        self.answer_confirmation()
        taken = self.report("taken", timeout=90)
        self.assertEqual(taken["text"], text)
        self.assertGreaterEqual(taken["pieces"], 3)
        self.assertEqual([taken["joined"], taken["again"], taken["after"]], [True, True, None])
        # The safety copy sent as a list of strings is stored as their concatenation.
        copies = [p for p in self.backups() if "qvn-pre-restore-" in p]
        self.assertEqual(len(copies), 1)
        with open(copies[0], encoding="utf-8") as f:
            stored = json.loads(f.read())
        self.assertEqual(stored["pad"], "p\u00e9" * 100000)
        self.assertTrue(harness.wait_until(
            lambda: any("snapshot result ok=true" in l for l in self.app.lines), 20), self.app.lines[-20:])

    def test_a_cut_off_restore_declined_restores_nothing_and_is_not_asked_again(self):
        self.report("dump")
        self.pre_update_backup()
        # The record a run leaves when it is killed once its safety copy is stored.
        self.app.quit()
        copy = "qvn-pre-restore-20261006T012233123Z.json"
        with open(os.path.join(self.home.data_dir(), "backups", copy), "w", encoding="utf-8") as f:
            f.write(json.dumps({"format": "quorvani-storage-snapshot/1", "origin": harness.build_setting("origin"),
                                "localStorage": {}, "indexedDB": []}))
        with open(os.path.join(self.home.data_dir(), "restore-underway.txt"), "w") as f:
            f.write(copy + "\n")
        exe = os.path.join(self.home.root, "app", "quorvani")
        before = self.start_again(exe)
        self.assertEqual(self.unfinished_asked(), copy)
        self.press("Escape", harness.windows()[:1])
        self.assertTrue(harness.wait_until(lambda: len(harness.windows()) == 1, 20))
        self.app.quit()
        self.assertFalse(any("snapshot-job restore" in l for l in self.app.lines), "restored without a yes")
        self.assertEqual(self.start_again(exe), before)
        self.assertFalse(harness.wait_until(lambda: any("restore-unfinished" in l for l in self.app.lines), 8))


if __name__ == "__main__":
    unittest.main()
