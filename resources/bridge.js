// Page side of the shell bridge. Filled in at injection: scheme, origins, nonce.
// Every call posts {cmd, args} to the "qvn" handler and returns a promise:
// it resolves with the reply's value, or rejects with an Error whose message
// is the reply's error text; when a reply carries both, the value rides on
// the Error as `value`.
(function () {
  "use strict";
  var NONCE = "__QVN_NONCE__";
  var ORIGINS = __QVN_ORIGINS__;
  var SCHEME = "__QVN_SCHEME__";
  // Only the web app's own pages get the bridge (never the offline page).
  if (window.QvnDesktop || ORIGINS.indexOf(location.origin) < 0) return;

  var define = Object.defineProperty;
  var freeze = Object.freeze;
  var P = Promise;
  var E = Error;
  var REFUSED = "この画面では殻の機能を使えません";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qvn;

  function invoke(cmd, args) {
    if (!handler || typeof handler.postMessage !== "function") return P.reject(new E(REFUSED));
    var body = { cmd: String(cmd) };
    if (args !== undefined && args !== null) body.args = args;
    return handler.postMessage(body);
  }

  // Page events: name -> listeners. Only calls that carry this run's nonce count.
  var listeners = Object.create(null);
  function on(name, listener) {
    if (typeof listener !== "function") throw new TypeError("listener must be a function");
    (listeners[name] = listeners[name] || []).push(listener);
    return function off() {
      var list = listeners[name] || [];
      var at = list.indexOf(listener);
      if (at >= 0) list.splice(at, 1);
    };
  }
  function emit(nonce, name, payload) {
    if (nonce !== NONCE || typeof name !== "string") return false;
    var list = (listeners[name] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try { list[i](payload); } catch (e) { setTimeout(function () { throw e; }); }
    }
    return true;
  }
  define(window, "__qvnShellEmit", { value: emit, enumerable: false, configurable: false, writable: false });

  // A command with named positional arguments: call("x", ["a", "b"])(1, 2) posts {a: 1, b: 2}.
  function call(cmd, names) {
    return function () {
      var args = {};
      for (var i = 0; i < (names || []).length; i++) {
        if (arguments[i] !== undefined) args[names[i]] = arguments[i];
      }
      return invoke(cmd, args);
    };
  }
  // A command that takes the caller's whole argument object.
  function whole(cmd) {
    return function (args) { return invoke(cmd, args || {}); };
  }

  // The study status: the page reports it, or hands over a provider that the
  // refresh asks again.
  var lastStatus;
  var statusProvider = null;
  function setStatus(status) {
    lastStatus = status;
    return invoke("set_status", { status: status === undefined ? null : status });
  }
  function refreshStatus() {
    if (statusProvider) {
      return P.resolve().then(function () { return statusProvider(); }).then(setStatus);
    }
    if (lastStatus === undefined) return P.resolve();
    return setStatus(lastStatus);
  }
  function setStatusProvider(provider) {
    statusProvider = typeof provider === "function" ? provider : null;
  }

  var siteEvents = { "qvn-site-state": "state", "qvn-site-blocked": "blocked" };
  function onSite(listener) {
    var offs = Object.keys(siteEvents).map(function (name) {
      return on(name, function (detail) { listener({ type: siteEvents[name], detail: detail }); });
    });
    return function off() { offs.forEach(function (f) { f(); }); };
  }

  var agent = freeze({
    pickFolder: call("agent_pick_folder"),
    folders: call("agent_folders"),
    forgetFolder: call("agent_forget_folder", ["id"]),
    listFolder: call("agent_list_folder", ["id"]),
    readFile: call("agent_read_file", ["id", "path"]),
    readFileRange: call("agent_read_file_range", ["id", "path", "begin", "end"]),
    openSite: call("agent_site_open", ["url"]),
    readSite: function (options) {
      return invoke("agent_site_read", { byUser: !!(options && options.byUser === true) });
    },
    siteState: call("agent_site_state"),
    stopSite: call("agent_site_stop"),
    reloadSite: call("agent_site_reload"),
    placeSite: function (rect) { return invoke("agent_site_place", rect ? { rect: rect } : {}); },
    hideSite: call("agent_site_hide"),
    forgetSiteLogins: call("agent_site_forget_logins"),
    onSite: onSite
  });

  var ownCli = freeze({
    status: call("own_cli_status"),
    allow: call("own_cli_allow"),
    forget: call("own_cli_forget"),
    run: whole("own_cli_run")
  });

  var ownKeys = freeze({
    list: call("own_keys_list"),
    edit: call("own_key_edit", ["provider"]),
    request: whole("own_key_request")
  });

  var zunda = freeze({
    status: call("zunda_status"),
    download: call("zunda_download"),
    cancel: call("zunda_cancel"),
    remove: call("zunda_remove"),
    prepare: call("zunda_prepare"),
    release: call("zunda_release"),
    speak: call("zunda_speak", ["text"]),
    onProgress: function (listener) { return on("qvn-zunda-progress", listener); }
  });

  var desktop = freeze({
    platform: "tauri",
    shell: "linux",
    scheme: SCHEME,
    origins: freeze(ORIGINS.slice()),
    invoke: invoke,
    on: on,
    pageOk: call("page_ok"),
    setStatus: setStatus,
    setStatusProvider: setStatusProvider,
    refreshStatus: refreshStatus,
    openAuth: call("open_auth", ["url"]),
    authCallbacks: call("get_auth_callbacks"),
    ackAuthCallback: call("ack_auth_callback", ["id", "outcome"]),
    openExternal: call("open_external", ["url"]),
    openPrivacy: call("open_privacy", ["kind"]),
    captureTake: call("capture_take"),
    notify: call("notify", ["text"]),
    notifyStatus: call("notify_status"),
    notifyCancelBreak: call("notify_cancel_break"),
    notifySyncReminders: call("notify_sync_reminders", ["items"]),
    openNotificationSettings: call("open_notification_settings"),
    agent: agent,
    ownCli: ownCli,
    ownKeys: ownKeys,
    zunda: zunda
  });
  define(window, "QvnDesktop", { value: desktop, enumerable: false, configurable: false, writable: false });
  define(window, "__qvnShell", {
    value: freeze({ scheme: SCHEME, origins: ORIGINS.slice() }),
    configurable: false, enumerable: false, writable: false
  });
})();
