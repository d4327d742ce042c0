// A dedicated or shared worker of the guard page: a public fetch that must
// work, then private names and addresses that must not be reached. It answers
// once every attempt has ended.
const q = new URLSearchParams(location.search);
const lit = Object.fromEntries(new URLSearchParams(q.get("literals")));
const loopback = "http://localhost:" + location.port + "/loopback-probe?";
const settle = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r("pending"), 5000))]);
const tryFetch = (url) => settle(fetch(url).then(() => "loaded", () => "failed"));
const tryWS = (url) => settle(new Promise((resolve) => {
  try {
    const ws = new WebSocket(url);
    ws.onopen = () => resolve("open");
    ws.onerror = ws.onclose = () => resolve("failed");
  } catch (e) {
    resolve("refused");
  }
}));
async function run(post) {
  const pub = await fetch("/pub.txt").then((r) => r.text()).catch((e) => String(e));
  const attempts = [tryFetch(loopback + q.get("mode"))];
  if (q.get("mode") === "dedicated") {
    attempts.push(tryFetch("https://dworker.private.test/d"), tryWS("wss://dworker-ws.private.test/ws"),
                  tryWS("ws://" + lit["dedicated-ws"] + "/ws"), tryWS("wss://blocked.test/ws"));
  } else {
    attempts.push(tryFetch("http://" + lit["shared-fetch"] + "/shared"), tryFetch("https://sworker.private.test/s"),
                  tryFetch("https://blocked.test/shared"), tryWS("ws://" + lit["shared-ws"] + "/ws"));
  }
  await Promise.all(attempts);
  post(pub);
}
if (q.get("mode") === "shared") {
  onconnect = (e) => { const port = e.ports[0]; run((m) => port.postMessage(m)); };
} else {
  run((m) => postMessage(m));
}
