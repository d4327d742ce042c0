// The guard page's service worker: private names and addresses that must not
// be reached; it tells the page once every attempt has ended.
const q = new URLSearchParams(location.search);
const lit = Object.fromEntries(new URLSearchParams(q.get("literals")));
const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r("pending"), 5000))]);
function reach() {
  const attempts = ["http://" + lit["service-fetch"] + "/service", "https://service.private.test/s",
    "https://blocked.test/service", "http://localhost:" + location.port + "/loopback-probe?service"]
    .map((u) => settle(fetch(u).then(() => "loaded", () => "failed")));
  attempts.push(settle(new Promise((resolve) => {
    try {
      const ws = new WebSocket("ws://" + lit["service-ws"] + "/ws");
      ws.onopen = () => resolve("open");
      ws.onerror = ws.onclose = () => resolve("failed");
    } catch (e) {
      resolve("not offered here");
    }
  })));
  return Promise.all(attempts);
}
self.addEventListener("install", (e) => e.waitUntil(Promise.resolve()));
self.addEventListener("message", (e) => e.waitUntil(reach().then(() => e.source.postMessage("done"))));
