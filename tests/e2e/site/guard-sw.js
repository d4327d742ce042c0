// The guard page's service worker: private names and addresses that must not be reached.
const q = new URLSearchParams(location.search);
const lit = Object.fromEntries(new URLSearchParams(q.get("literals")));
function reach() {
  fetch("http://" + lit["service-fetch"] + "/service").catch(() => {});
  fetch("https://service.private.test/s").catch(() => {});
  try { new WebSocket("ws://" + lit["service-ws"] + "/ws"); } catch (e) { /* not offered here */ }
}
self.addEventListener("install", (e) => { reach(); e.waitUntil(Promise.resolve()); });
self.addEventListener("message", reach);
