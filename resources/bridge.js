// Page side of the shell bridge. Filled in at injection: scheme, origins, nonce.
(function () {
  "use strict";
  var NONCE = "__QVN_NONCE__";
  var ORIGINS = __QVN_ORIGINS__;
  var SCHEME = "__QVN_SCHEME__";
  if (window.__qvnShell) return;
  Object.defineProperty(window, "__qvnShell", {
    value: Object.freeze({ scheme: SCHEME, origins: ORIGINS.slice() }),
    configurable: false, enumerable: false, writable: false
  });
  void NONCE;
})();
