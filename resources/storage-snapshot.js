// Page side of storage backups: answers the shell's storage jobs.
// A snapshot holds the origin's localStorage (without the sign-in keys) and
// every IndexedDB database with its stores, indexes and records. Values that
// JSON cannot carry (dates, binary data, blobs, maps, sets, ...) are tagged
// objects {"$qvn": type, ...}; a stored object that itself has a "$qvn" key is
// wrapped so that it reads back unchanged.
(function () {
  "use strict";
  if (window.QvnStorageSnapshot) return;

  var FORMAT = "quorvani-storage-snapshot/1";
  var TAG = "$qvn";
  var BLOCKED_MS = 8000;
  var P = Promise;

  // The web app's sign-in session stays out of snapshots and is never replaced.
  function isLoginKey(key) {
    return /^sb-/.test(key) || key.indexOf("supabase.auth") === 0;
  }

  function coded(code, detail) {
    var e = new Error(detail || code);
    e.code = code;
    return e;
  }
  function codeOf(e) {
    if (e && typeof e.code === "string") return e.code;
    if (e && (e.name === "QuotaExceededError" || e.code === 22)) return "QUOTA";
    if (e && e.name === "VersionError") return "VERSION";
    if (e && e.name === "DataCloneError") return "CORRUPT";
    return "FAILED";
  }

  function invoke(cmd, args) {
    var d = window.QvnDesktop;
    if (d && typeof d.invoke === "function") return d.invoke(cmd, args);
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvn;
    if (!h) return P.reject(coded("FAILED"));
    return h.postMessage({ cmd: cmd, args: args });
  }

  // ---- values

  function toBase64(bytes) {
    var out = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(out);
  }
  function fromBase64(text) {
    var raw = atob(text);
    var bytes = new Uint8Array(raw.length);
    for (var i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function blobBytes(blob) {
    if (typeof blob.arrayBuffer === "function") {
      return blob.arrayBuffer().then(function (b) { return new Uint8Array(b); });
    }
    return new P(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(new Uint8Array(r.result)); };
      r.onerror = function () { reject(r.error); };
      r.readAsArrayBuffer(blob);
    });
  }

  var viewTypes = ["Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array",
    "Int32Array", "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array",
    "DataView"];

  // JSON cannot carry a lone UTF-16 surrogate (a cut emoji, say): such text
  // travels as its code units.
  var LONE = /[\ud800-\udbff](?![\udc00-\udfff])|(?:^|[^\ud800-\udbff])[\udc00-\udfff]/;
  function units(text) {
    var out = new Array(text.length);
    for (var i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  }
  function fromUnits(list) {
    var out = "";
    for (var i = 0; i < list.length; i += 0x2000) out += String.fromCharCode.apply(null, list.slice(i, i + 0x2000));
    return out;
  }

  // Encodes one structured-clone value; blobs are read afterwards (`pending`).
  function enc(v, pending, stack) {
    if (typeof v === "string") return LONE.test(v) ? { $qvn: "u16", v: units(v) } : v;
    if (v === null || typeof v === "boolean") return v;
    if (typeof v === "number") {
      if (Number.isFinite(v) && !(v === 0 && 1 / v < 0)) return v;
      return { $qvn: "num", v: Object.is(v, -0) ? "-0" : String(v) };
    }
    if (v === undefined) return { $qvn: "undef" };
    if (typeof v === "bigint") return { $qvn: "bigint", v: v.toString() };
    if (typeof v !== "object") throw coded("CORRUPT", "unsupported " + typeof v);
    if (stack.indexOf(v) >= 0) throw coded("CORRUPT", "cycle");
    var tag = Object.prototype.toString.call(v).slice(8, -1);
    if (tag === "Date") return { $qvn: "date", v: isNaN(v.getTime()) ? null : v.getTime() };
    if (tag === "RegExp") return { $qvn: "re", s: v.source, f: v.flags };
    if (tag === "ArrayBuffer") return { $qvn: "ab", v: toBase64(new Uint8Array(v)) };
    if (viewTypes.indexOf(tag) >= 0) {
      return { $qvn: "view", t: tag, v: toBase64(new Uint8Array(v.buffer, v.byteOffset, v.byteLength)) };
    }
    if (tag === "Blob" || tag === "File") {
      var out = { $qvn: tag === "File" ? "file" : "blob", type: v.type, v: "" };
      if (tag === "File") { out.name = v.name; out.lastModified = v.lastModified; }
      pending.push(blobBytes(v).then(function (b) { out.v = toBase64(b); }));
      return out;
    }
    if (tag === "Boolean" || tag === "Number" || tag === "String") {
      return { $qvn: "boxed", v: enc(v.valueOf(), pending, stack) };
    }
    stack.push(v);
    try {
      if (tag === "Map") {
        var pairs = [];
        v.forEach(function (val, key) { pairs.push([enc(key, pending, stack), enc(val, pending, stack)]); });
        return { $qvn: "map", v: pairs };
      }
      if (tag === "Set") {
        var items = [];
        v.forEach(function (val) { items.push(enc(val, pending, stack)); });
        return { $qvn: "set", v: items };
      }
      if (Array.isArray(v)) {
        var arr = new Array(v.length);
        for (var i = 0; i < v.length; i++) arr[i] = enc(v[i], pending, stack);
        return arr;
      }
      var names = Object.keys(v);
      if (names.some(function (k) { return LONE.test(k); })) {
        return { $qvn: "pairs", v: names.map(function (k) { return [enc(k, pending, stack), enc(v[k], pending, stack)]; }) };
      }
      var obj = {};
      names.forEach(function (k) { obj[k] = enc(v[k], pending, stack); });
      return Object.prototype.hasOwnProperty.call(v, TAG) ? { $qvn: "obj", v: obj } : obj;
    } finally {
      stack.pop();
    }
  }

  function dec(v) {
    if (v === null || typeof v !== "object") return v;
    if (Array.isArray(v)) return v.map(dec);
    if (!Object.prototype.hasOwnProperty.call(v, TAG)) {
      var o = {};
      Object.keys(v).forEach(function (k) { o[k] = dec(v[k]); });
      return o;
    }
    switch (v.$qvn) {
      case "num": return v.v === "-0" ? -0 : Number(v.v);
      case "undef": return undefined;
      case "bigint": return BigInt(v.v);
      case "date": return new Date(v.v === null ? NaN : v.v);
      case "re": return new RegExp(v.s, v.f);
      case "ab": return fromBase64(v.v).buffer;
      case "view": {
        var bytes = fromBase64(v.v);
        if (v.t === "DataView") return new DataView(bytes.buffer);
        var Ctor = window[v.t];
        if (typeof Ctor !== "function") throw coded("CORRUPT", "view " + v.t);
        return new Ctor(bytes.buffer);
      }
      case "blob": return new Blob([fromBase64(v.v)], { type: v.type || "" });
      case "file": return new File([fromBase64(v.v)], v.name || "", { type: v.type || "", lastModified: v.lastModified });
      case "boxed": return Object(dec(v.v));
      case "map": return new Map(v.v.map(function (p) { return [dec(p[0]), dec(p[1])]; }));
      case "set": return new Set(v.v.map(dec));
      case "u16": return fromUnits(v.v);
      case "pairs": {
        var named = {};
        v.v.forEach(function (p) { named[dec(p[0])] = dec(p[1]); });
        return named;
      }
      case "obj": {
        var inner = {};
        Object.keys(v.v).forEach(function (k) { inner[k] = dec(v.v[k]); });
        return inner;
      }
    }
    throw coded("CORRUPT", "tag " + v.$qvn);
  }

  // ---- IndexedDB

  // A batch aims at this many characters of snapshot text and holds at most
  // BATCH_MAX records; the first holds one record, each later one at most
  // eight times as many as the one before.
  var BATCH_CHARS = 4 * 1048576;
  var BATCH_MAX = 1000;

  function request(req) {
    return new P(function (resolve, reject) {
      req.onsuccess = function () { resolve(req.result); };
      req.onerror = function () { reject(req.error); };
    });
  }
  function done(tx) {
    return new P(function (resolve, reject) {
      tx.oncomplete = function () { resolve(); };
      tx.onerror = function () { reject(tx.error); };
      tx.onabort = function () { reject(tx.error || coded("FAILED", "aborted")); };
    });
  }
  function databaseNames() {
    if (typeof indexedDB.databases !== "function") return P.resolve([]);
    return indexedDB.databases().then(function (list) {
      return list.map(function (d) { return d.name; }).filter(function (n) { return typeof n === "string"; });
    });
  }
  function openExisting(name) {
    return new P(function (resolve, reject) {
      var req = indexedDB.open(name);
      // The database vanished between listing and opening: nothing to read.
      req.onupgradeneeded = function () { req.transaction.abort(); };
      req.onsuccess = function () { resolve(req.result); };
      req.onerror = function () { resolve(null); };
      req.onblocked = function () { reject(coded("IDB_BLOCKED")); };
    });
  }

  function storeHead(store) {
    return {
      name: store.name, keyPath: store.keyPath, autoIncrement: store.autoIncrement,
      indexes: Array.prototype.map.call(store.indexNames, function (iname) {
        var ix = store.index(iname);
        return { name: iname, keyPath: ix.keyPath, unique: ix.unique, multiEntry: ix.multiEntry };
      }),
      records: []
    };
  }

  function nextCount(asked, got, chars) {
    var each = Math.max(1, chars / got);
    return Math.max(1, Math.min(BATCH_MAX, asked * 8, Math.floor(BATCH_CHARS / each)));
  }

  // Reads one database, store after store, in batches by key range, all in one
  // readonly transaction: it sees the database at one moment. Every request is
  // made from the success callback of the one before, which keeps the
  // transaction alive; the next batch is asked for before this one is encoded,
  // so IndexedDB reads while the page encodes. `take(store, keys, values)`
  // keeps what it needs of a batch and answers its size in characters, which
  // sizes the batch after next. `sink` hears of the database (`db`), of each
  // store before its records (`store`) and gets the records (`take`), all in
  // the order of the snapshot.
  function readDatabase(name, sink) {
    return openExisting(name).then(function (db) {
      if (!db) return null;
      var storeNames = Array.prototype.slice.call(db.objectStoreNames);
      var out = { name: name, version: db.version, stores: [] };
      sink.db(out);
      if (!storeNames.length) { db.close(); return out; }
      return new P(function (resolve, reject) {
        var failed = null;
        var tx = db.transaction(storeNames, "readonly");
        tx.oncomplete = function () { db.close(); resolve(out); };
        tx.onabort = function () { db.close(); reject(failed || tx.error || coded("FAILED", "aborted")); };
        var at = 0;
        function readStore() {
          if (at >= storeNames.length) return;
          var store = tx.objectStore(storeNames[at++]);
          var head = storeHead(store);
          var count = 1;
          out.stores.push(head);
          sink.store(head);
          (function ask(after) {
            var range = after === undefined ? null : IDBKeyRange.lowerBound(after, true);
            var asked = count;
            var values = store.getAll(range, asked);
            var keys = store.getAllKeys(range, asked);
            keys.onsuccess = function () {
              var k = keys.result;
              try {
                var more = k.length === asked;
                if (more) ask(k[k.length - 1]);
                if (k.length) count = nextCount(asked, k.length, sink.take(head, k, values.result));
                if (!more) readStore();
              } catch (e) {
                failed = e;
                tx.abort();
              }
            };
          })(undefined);
        }
        readStore();
      });
    });
  }

  // Encodes one batch of records as {k, v} objects. A record holding blobs
  // is complete once they are read (`waits`).
  function encodeBatch(keys, values) {
    var recs = new Array(keys.length);
    var waits = [];
    for (var i = 0; i < keys.length; i++) {
      recs[i] = { k: enc(keys[i], waits, []), v: enc(values[i], waits, []) };
    }
    return { recs: recs, waits: waits };
  }
  // The JSON text of a batch's records without the brackets around them.
  function batchText(recs) {
    var t = JSON.stringify(recs);
    return t.slice(1, t.length - 1);
  }

  function deleteDatabase(name) {
    return new P(function (resolve, reject) {
      var timer = null;
      var req = indexedDB.deleteDatabase(name);
      req.onsuccess = function () { clearTimeout(timer); resolve(); };
      req.onerror = function () { clearTimeout(timer); reject(req.error); };
      req.onblocked = function () {
        timer = setTimeout(function () { reject(coded("IDB_BLOCKED")); }, BLOCKED_MS);
      };
    });
  }

  // Writes a database of a snapshot in one readwrite transaction (all or
  // nothing). Records are parsed from the text one by one and put in batches
  // of about BATCH_CHARS characters; the next batch starts from the success
  // of the last put of the one before, which keeps the transaction alive and
  // lets IndexedDB take each batch before the next is parsed. Pieces of the
  // text that hold only written records are let go.
  function writeDatabase(d) {
    var stores = d.stores;
    return new P(function (resolve, reject) {
      var req = indexedDB.open(d.name, d.version || 1);
      req.onupgradeneeded = function () {
        var db = req.result;
        stores.forEach(function (s) {
          var opts = { autoIncrement: !!s.autoIncrement };
          if (s.keyPath !== null && s.keyPath !== undefined) opts.keyPath = s.keyPath;
          var store = db.createObjectStore(s.name, opts);
          (s.indexes || []).forEach(function (ix) {
            store.createIndex(ix.name, ix.keyPath, { unique: !!ix.unique, multiEntry: !!ix.multiEntry });
          });
        });
      };
      req.onblocked = function () { reject(coded("IDB_BLOCKED")); };
      req.onerror = function () { reject(req.error); };
      req.onsuccess = function () {
        var db = req.result;
        if (!stores.length) { db.close(); resolve(); return; }
        var failed = null;
        var tx;
        try {
          tx = db.transaction(stores.map(function (s) { return s.name; }), "readwrite");
        } catch (e) {
          db.close();
          reject(e);
          return;
        }
        tx.oncomplete = function () { db.close(); resolve(); };
        tx.onabort = function () { db.close(); reject(failed || tx.error || coded("FAILED", "aborted")); };
        var at = 0, n = 0;
        function batch() {
          var chars = 0, last = null, upTo = 0;
          while (at < stores.length) {
            var s = stores[at];
            if (n * 2 >= s.at.length) { at++; n = 0; continue; }
            if (last && chars >= BATCH_CHARS) break;
            var text = s.text.slice(s.at[n * 2], s.at[n * 2 + 1]);
            chars += text.length;
            var r = JSON.parse(text);
            var value = dec(r.v);
            var store = tx.objectStore(s.name);
            last = s.keyPath !== null && s.keyPath !== undefined ? store.put(value) : store.put(value, dec(r.k));
            upTo = s.at[n * 2 + 1];
            n++;
          }
          if (upTo) stores[0].text.release(upTo);
          if (last) last.onsuccess = step;
        }
        function step() {
          try {
            batch();
          } catch (e) {
            failed = e;
            try { tx.abort(); } catch (x) {}
          }
        }
        step();
      };
    });
  }

  // ---- reading a snapshot text

  // A JSON text in pieces, read front to back without ever being joined:
  // structure is found by scanning, and only the values asked for are parsed,
  // each from its own slice. The pieces are a list of strings (a piece is let
  // go once everything in it has been read, `release`) or, as a long reply
  // arrives, a function that makes piece i on demand (null past the end;
  // called with -1 once the text is no longer needed, `finish`): then only
  // the pieces in use are held.
  function Pieces(source) {
    this.source = source;
    this.lazy = typeof source === "function";
    this.starts = [0];
    this.held = [-1, null, -1, null];
    this.released = 0;
    this.k = 0;
    this.o = 0;
    this.cur = this.piece(0);
    this.slashK = -1;
    this.slashAt = -1;
  }
  function corrupt() { return coded("CORRUPT", "snapshot structure"); }
  Pieces.prototype = {
    // Piece i, or null past the end; the last two read are kept.
    piece: function (i) {
      var h = this.held;
      if (h[0] === i) return h[1];
      if (h[2] === i) return h[3];
      if (i < this.released) throw coded("FAILED", "released");
      var t = this.lazy ? this.source(i) : i < this.source.length ? this.source[i] : null;
      if (typeof t !== "string") t = null;
      if (i === this.starts.length - 1) {
        if (t !== null) this.starts.push(this.starts[i] + t.length);
      }
      h[2] = h[0]; h[3] = h[1];
      h[0] = i; h[1] = t;
      return t;
    },
    pos: function () { return this.starts[this.k] + this.o; },
    // Moves the cursor into the piece that holds it; false at the end.
    norm: function () {
      while (this.cur !== null && this.o >= this.cur.length) {
        this.o -= this.cur.length;
        this.cur = this.piece(++this.k);
      }
      return this.cur !== null;
    },
    code: function () { return this.norm() ? this.cur.charCodeAt(this.o) : -1; },
    ws: function () {
      for (var c = this.code(); c === 32 || c === 9 || c === 10 || c === 13; c = this.code()) this.o++;
    },
    // The next backslash at or after the cursor in its piece, or -1. Kept, so
    // a piece without one is searched once, not once for every string.
    slash: function () {
      if (this.slashK !== this.k || (this.slashAt >= 0 && this.slashAt < this.o)) {
        this.slashK = this.k;
        this.slashAt = this.cur.indexOf("\\", this.o);
      }
      return this.slashAt;
    },
    skipString: function () {
      this.o++;
      for (;;) {
        if (!this.norm()) throw corrupt();
        var s = this.cur;
        var q = s.indexOf('"', this.o), b = this.slash();
        if (b >= 0 && (q < 0 || b < q)) { this.o = b + 2; continue; }
        if (q >= 0) { this.o = q + 1; return; }
        this.o = s.length;
      }
    },
    skipValue: function () {
      this.ws();
      var c = this.code();
      if (c === 34) { this.skipString(); return; }
      if (c !== 123 && c !== 91) {
        while (c >= 0 && c !== 44 && c !== 125 && c !== 93 && c !== 32 && c !== 9 && c !== 10 && c !== 13) {
          this.o++;
          c = this.code();
        }
        return;
      }
      this.o++;
      var depth = 1;
      for (;;) {
        if (!this.norm()) throw corrupt();
        var s = this.cur, o = this.o;
        for (; o < s.length; o++) {
          c = s.charCodeAt(o);
          if (c === 34) break;
          if (c === 123 || c === 91) depth++;
          else if ((c === 125 || c === 93) && --depth === 0) { this.o = o + 1; return; }
        }
        this.o = o;
        if (o < s.length) this.skipString();
      }
    },
    // The text from a to b (positions in the whole text, of pieces read before).
    slice: function (a, b) {
      var starts = this.starts, lo = 0, hi = starts.length - 2;
      while (lo < hi) {
        var mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= a) lo = mid; else hi = mid - 1;
      }
      var i = lo, t = this.piece(i);
      if (b <= starts[i + 1]) return t.slice(a - starts[i], b - starts[i]);
      var out = t.slice(a - starts[i]);
      for (i++; starts[i + 1] < b; i++) out += this.piece(i);
      return out + this.piece(i).slice(0, b - starts[i]);
    },
    // The next value, parsed.
    value: function () {
      this.ws();
      var a = this.pos();
      this.skipValue();
      return JSON.parse(this.slice(a, this.pos()));
    },
    eat: function (c) {
      this.ws();
      if (this.code() !== c) throw corrupt();
      this.o++;
    },
    // Calls `each()` at each comma-separated element between the codes
    // `open` and `close`; it must read the element.
    list: function (open, close, each) {
      this.eat(open);
      this.ws();
      if (this.code() === close) { this.o++; return; }
      for (;;) {
        this.ws();
        each();
        this.ws();
        var c = this.code();
        this.o++;
        if (c === close) return;
        if (c !== 44) throw corrupt();
      }
    },
    // Calls `member(name)` at each member's value, which it must read.
    object: function (member) {
      var self = this;
      this.list(123, 125, function () {
        if (self.code() !== 34) throw corrupt();
        var a = self.pos();
        self.skipString();
        var name = JSON.parse(self.slice(a, self.pos()));
        self.eat(58);
        self.ws();
        member(name);
      });
    },
    // Calls `item()` at each element, which it must read.
    array: function (item) {
      this.list(91, 93, item);
    },
    isNext: function (c) { this.ws(); return this.code() === c; },
    // Lets go of every piece that ends at or before `at`.
    release: function (at) {
      for (; this.released < this.starts.length - 1 && this.starts[this.released + 1] <= at; this.released++) {
        if (!this.lazy) this.source[this.released] = null;
        if (this.held[0] === this.released) this.held[0] = -1, this.held[1] = null;
        if (this.held[2] === this.released) this.held[2] = -1, this.held[3] = null;
      }
    },
    // The text is no longer needed.
    finish: function () {
      this.held = [-1, null, -1, null];
      this.cur = null;
      if (this.lazy) this.source(-1);
    }
  };

  // A snapshot text read into what apply() needs: the small members parsed,
  // each database's and store's own members parsed, and for each store where
  // its records lie in the text (`at`: start and end of each, in order); the
  // records themselves are parsed one by one as they are written. Members of
  // the snapshot that apply() does not use are skipped unread.
  function readSnapshot(text) {
    var snap = { text: text };
    // A structural member that is absent or null counts as empty, as it
    // would after JSON.parse; any other value that is not a list is corrupt.
    function list(item) {
      if (text.isNext(91)) return text.array(item);
      if (text.value() !== null) throw corrupt();
    }
    function store() {
      var s = { name: undefined, keyPath: undefined, autoIncrement: undefined, indexes: undefined, at: [], text: text };
      text.object(function (name) {
        if (name === "records") {
          s.at = [];
          list(function () {
            s.at.push(text.pos());
            text.skipValue();
            s.at.push(text.pos());
          });
        } else if (name === "name" || name === "keyPath" || name === "autoIncrement" || name === "indexes") {
          s[name] = text.value();
        } else {
          text.skipValue();
        }
      });
      return s;
    }
    function database() {
      var d = { name: undefined, version: undefined, stores: [] };
      text.object(function (name) {
        if (name === "stores") {
          d.stores = [];
          list(function () {
            if (!text.isNext(123)) throw corrupt();
            d.stores.push(store());
          });
        } else if (name === "name" || name === "version") {
          d[name] = text.value();
        } else {
          text.skipValue();
        }
      });
      return d;
    }
    text.ws();
    if (!text.isNext(123)) return null;
    text.object(function (name) {
      if (name === "indexedDB") {
        if (!text.isNext(91)) { text.skipValue(); snap.indexedDB = null; return; }
        snap.indexedDB = [];
        text.array(function () {
          if (!text.isNext(123)) throw corrupt();
          snap.indexedDB.push(database());
        });
      } else if (name === "format" || name === "origin" || name === "localStorage" || name === "localStorageUnits") {
        snap[name] = text.value();
      } else {
        text.skipValue();
      }
    });
    text.ws();
    if (text.code() >= 0) throw corrupt();
    return snap;
  }

  // ---- snapshots

  function readLocal() {
    var ls = {};
    var lsUnits = [];
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      if (key === null || isLoginKey(key)) continue;
      var value = localStorage.getItem(key);
      if (LONE.test(key) || LONE.test(value)) lsUnits.push([units(key), units(value)]);
      else ls[key] = value;
    }
    return { ls: ls, units: lsUnits };
  }

  // Reads the origin's storage database after database into `sink` (see
  // readDatabase; `begin` gets the snapshot without its databases first, `end`
  // each database once read); `waits` collects what has to settle before the
  // snapshot is complete.
  function gather(sink, waits) {
    var local = readLocal();
    // "format" first: readers look for it exactly as written here.
    var snap = { format: FORMAT, origin: location.origin, createdAt: Date.now(), localStorage: local.ls, localStorageUnits: local.units, indexedDB: [] };
    sink.begin(snap);
    return databaseNames().then(function (names) {
      return names.reduce(function (p, n) {
        return p.then(function () {
          return readDatabase(n, sink).then(function (d) { if (d) sink.end(d); });
        });
      }, P.resolve());
    }).then(function () {
      return P.all(waits);
    }).then(function () {
      return snap;
    });
  }

  // The snapshot as an object.
  function build() {
    var waits = [];
    var snap = null;
    return gather({
      begin: function (s) { snap = s; },
      db: function (d) { snap.indexedDB.push(d); },
      store: function () {},
      take: function (store, keys, values) {
        var b = encodeBatch(keys, values);
        Array.prototype.push.apply(store.records, b.recs);
        Array.prototype.push.apply(waits, b.waits);
        return b.waits.length ? 0 : JSON.stringify(b.recs).length;
      },
      end: function () {}
    }, waits);
  }

  // The text of an object whose last member is an empty array, without its
  // closing "]}".
  function opening(o) {
    var t = JSON.stringify(o);
    return t.slice(0, t.length - 2);
  }

  // Texts joined, in order, into chunks of about BATCH_CHARS characters as
  // they come; a long text is a chunk of its own, never copied. A place can
  // be kept for a text that comes later (`later`); what follows it waits
  // until it is filled.
  function Chunks() {
    this.list = [];
    this.queue = [];
    this.next = 0;
    this.pieces = [];
    this.chars = 0;
  }
  Chunks.prototype = {
    add: function (text) {
      this.queue.push(text);
      this.drain();
    },
    later: function () {
      var slot = { text: undefined };
      this.queue.push(slot);
      var self = this;
      return function (text) { slot.text = text; self.drain(); };
    },
    drain: function () {
      var q = this.queue;
      while (this.next < q.length) {
        var t = q[this.next];
        if (typeof t !== "string") {
          if (t.text === undefined) return;
          t = t.text;
        }
        q[this.next++] = null;
        if (t.length >= BATCH_CHARS / 4) {
          this.cut();
          this.list.push(t);
          continue;
        }
        this.pieces.push(t);
        this.chars += t.length;
        if (this.chars >= BATCH_CHARS) this.cut();
      }
      this.queue = [];
      this.next = 0;
    },
    cut: function () {
      if (this.pieces.length) this.list.push(this.pieces.join(""));
      this.pieces = [];
      this.chars = 0;
    },
    // The chunks, once every kept place is filled.
    done: function () {
      this.drain();
      this.cut();
      return this.list;
    }
  };

  // The snapshot's JSON text, the same as JSON.stringify(build()) gives, as
  // a list of texts of about BATCH_CHARS characters each (joined, they are
  // the text). Each batch of records becomes one text as it arrives, so what
  // is held while reading is the text made so far. Held as several texts, a
  // character that needs two bytes makes only its own text twice as large.
  function buildChunks() {
    var waits = [];
    var out = new Chunks();
    var dbs = 0, stores = 0, records = 0;
    return gather({
      begin: function (snap) { out.add(opening(snap)); },
      db: function (d) {
        if (dbs++) out.add(",");
        out.add(opening(d));
        stores = 0;
      },
      store: function (head) {
        if (stores++) out.add("]},");
        out.add(opening(head));
        records = 0;
      },
      take: function (store, keys, values) {
        var b = encodeBatch(keys, values);
        if (!b.recs.length) return 0;
        if (records++) out.add(",");
        if (!b.waits.length) {
          var text = batchText(b.recs);
          out.add(text);
          return text.length;
        }
        var fill = out.later();
        waits.push(P.all(b.waits).then(function () { fill(batchText(b.recs)); }));
        return 0;
      },
      end: function () {
        if (stores) out.add("]}");
        out.add("]}");
      }
    }, waits).then(function () {
      out.add("]}");
      return out.done();
    });
  }

  function apply(snap) {
    var ls = snap.localStorage && typeof snap.localStorage === "object" ? snap.localStorage : {};
    var lsUnits = Array.isArray(snap.localStorageUnits) ? snap.localStorageUnits : [];
    var dbs = Array.isArray(snap.indexedDB) ? snap.indexedDB : [];
    return databaseNames().then(function (names) {
      // Databases first: a blocked database leaves localStorage as it was.
      return names.reduce(function (p, n) { return p.then(function () { return deleteDatabase(n); }); }, P.resolve());
    }).then(function () {
      return dbs.reduce(function (p, d) { return p.then(function () { return writeDatabase(d); }); }, P.resolve());
    }).then(function () {
      var current = [];
      for (var i = 0; i < localStorage.length; i++) current.push(localStorage.key(i));
      current.forEach(function (k) { if (k !== null && !isLoginKey(k)) localStorage.removeItem(k); });
      Object.keys(ls).forEach(function (k) {
        if (!isLoginKey(k) && typeof ls[k] === "string") localStorage.setItem(k, ls[k]);
      });
      lsUnits.forEach(function (pair) {
        var k = fromUnits(pair[0]);
        if (!isLoginKey(k)) localStorage.setItem(k, fromUnits(pair[1]));
      });
    });
  }

  // What compare() needs of a read snapshot (readSnapshot).
  function expectation(snap) {
    var stores = [];
    (Array.isArray(snap.indexedDB) ? snap.indexedDB : []).forEach(function (d) {
      d.stores.forEach(function (s) {
        stores.push({ db: d.name, store: s.name, count: s.at.length / 2 });
      });
    });
    return { localStorage: snap.localStorage || {}, localStorageUnits: snap.localStorageUnits || [], stores: stores };
  }

  // The number of records of each store of a database, by store name.
  function countRecords(name) {
    return openExisting(name).then(function (db) {
      if (!db) return {};
      var storeNames = Array.prototype.slice.call(db.objectStoreNames);
      if (!storeNames.length) { db.close(); return {}; }
      var tx = db.transaction(storeNames, "readonly");
      var counts = {};
      return P.all(storeNames.map(function (sn) {
        return request(tx.objectStore(sn).count()).then(function (n) { counts[sn] = n; });
      }).concat([done(tx)])).then(function () { db.close(); return counts; },
        function (e) { db.close(); throw e; });
    });
  }

  // What does not match the snapshot after applying it: localStorage values,
  // and stores that are missing or hold another number of records.
  function compare(want) {
    var now = readLocal();
    var miss = [];
    Object.keys(want.localStorage).forEach(function (k) {
      if (!isLoginKey(k) && now.ls[k] !== want.localStorage[k]) miss.push("localStorage:" + k);
    });
    Object.keys(now.ls).forEach(function (k) {
      if (!(k in want.localStorage)) miss.push("localStorage:" + k);
    });
    if (JSON.stringify(now.units) !== JSON.stringify(want.localStorageUnits)) {
      miss.push("localStorage:(code units)");
    }
    return databaseNames().then(function (names) {
      var counts = {};
      return names.reduce(function (p, n) {
        return p.then(function () { return countRecords(n); }).then(function (c) { counts[n] = c; });
      }, P.resolve()).then(function () { return counts; });
    }).then(function (counts) {
      want.stores.forEach(function (s) {
        var got = Object.prototype.hasOwnProperty.call(counts, s.db) ? counts[s.db] : {};
        if (!Object.prototype.hasOwnProperty.call(got, s.store) || got[s.store] !== s.count) {
          miss.push("indexedDB:" + s.db + "/" + s.store);
        }
      });
      return miss;
    });
  }

  // Calls the bridge handler itself, so that a long text goes and comes as a
  // list of pieces, never joined (see the handler's "pieces").
  function invokePieces(cmd, args) {
    var h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvn;
    if (!h || typeof h.postMessage !== "function") return P.reject(coded("FAILED"));
    return h.postMessage({ cmd: cmd, args: args }, "pieces");
  }

  function put(nonce, role, chunks) {
    return invokePieces("snapshot_put", { nonce: nonce, role: role, body: chunks });
  }
  function finish(nonce, result) {
    return invoke("snapshot_done", { nonce: nonce, result: result }).catch(function () {});
  }

  function runBackup(nonce) {
    return buildChunks().then(function (chunks) {
      return put(nonce, "target", chunks);
    }, function (e) {
      return finish(nonce, { ok: false, rolledBack: true, error: codeOf(e), mismatch: [] });
    });
  }

  // Ends a job quietly: the shell refused a step and nothing was changed.
  var STOP = {};
  function stop() { throw STOP; }

  // The snapshot to apply, as the pieces it comes in (see Pieces).
  function takePieces(nonce) {
    return invokePieces("snapshot_take", { nonce: nonce }).then(function (v) {
      return typeof v === "string" ? [v] : typeof v === "function" || Array.isArray(v) ? v : null;
    });
  }

  // A snapshot text (pieces) read for apply(), or the code that refuses it.
  function readFor(source) {
    var text = null, snap = null;
    try {
      text = source ? new Pieces(source) : null;
      snap = text && readSnapshot(text);
    } catch (e) {
      snap = null;
    }
    var code = !snap || snap.format !== FORMAT ? "FORMAT" : snap.origin !== location.origin ? "ORIGIN" : null;
    if (code && text) text.finish();
    return code || snap;
  }

  function runApply(nonce) {
    // The safety copy stays as text until a rollback needs it.
    var pre;
    var changed = false;
    return buildChunks().catch(function (e) {
      return finish(nonce, { ok: false, rolledBack: true, error: codeOf(e), mismatch: [] }).then(stop);
    }).then(function (chunks) {
      pre = chunks;
      // Without a stored safety copy nothing may change.
      return put(nonce, "pre", chunks).catch(stop);
    }).then(function () {
      return takePieces(nonce).catch(stop);
    }).then(function (source) {
      var snap = readFor(source);
      source = null;
      if (typeof snap === "string") return { ok: false, rolledBack: true, error: snap, mismatch: [] };
      var want = expectation(snap);
      changed = true;
      return apply(snap).then(function () {
        snap.text.finish();
        snap = null;
        pre = null;
        return compare(want);
      }).then(function (mismatch) {
        return { ok: true, rolledBack: false, mismatch: mismatch };
      }, function (e) {
        if (snap) snap.text.finish();
        snap = null;
        var code = codeOf(e);
        return P.resolve().then(function () {
          var back = readFor(pre);
          pre = null;
          if (typeof back === "string") throw coded(back);
          return apply(back).then(function () { back.text.finish(); });
        }).then(function () {
          return { ok: false, rolledBack: true, error: code, mismatch: [] };
        }, function () {
          return { ok: false, rolledBack: false, error: code, mismatch: [] };
        });
      });
    }).then(function (result) {
      return finish(nonce, result).then(function () {
        if (changed) location.reload();
      });
    }).catch(function (e) {
      if (e !== STOP) throw e;
    });
  }

  var running = false;
  function job(op, nonce) {
    if (typeof nonce !== "string" || running) return false;
    var run = op === "backup" ? runBackup : (op === "restore" || op === "transfer") ? runApply : null;
    if (!run) return false;
    running = true;
    P.resolve().then(function () { return run(nonce); }).catch(function () {}).then(function () { running = false; });
    return true;
  }

  Object.defineProperty(window, "__qvnStorageJob", { value: job, configurable: false, enumerable: false, writable: false });
  Object.defineProperty(window, "QvnStorageSnapshot", {
    value: Object.freeze({ format: FORMAT, build: build, isLoginKey: isLoginKey }),
    configurable: false, enumerable: false, writable: false
  });
})();
