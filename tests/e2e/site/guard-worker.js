// A dedicated or shared worker of the guard page: a public fetch that must
// work, then private names and addresses that must not be reached.
const q = new URLSearchParams(location.search);
const lit = Object.fromEntries(new URLSearchParams(q.get("literals")));
const quiet = (f) => { try { f(); } catch (e) { /* refused is fine */ } };
async function run(post) {
  const pub = await fetch("/pub.txt").then((r) => r.text()).catch((e) => String(e));
  if (q.get("mode") === "dedicated") {
    fetch("https://dworker.private.test/d").catch(() => {});
    quiet(() => new WebSocket("wss://dworker-ws.private.test/ws"));
    quiet(() => new WebSocket("ws://" + lit["dedicated-ws"] + "/ws"));
  } else {
    fetch("http://" + lit["shared-fetch"] + "/shared").catch(() => {});
    fetch("https://sworker.private.test/s").catch(() => {});
    quiet(() => new WebSocket("ws://" + lit["shared-ws"] + "/ws"));
  }
  post(pub);
}
if (q.get("mode") === "shared") {
  onconnect = (e) => { const port = e.ports[0]; run((m) => port.postMessage(m)); };
} else {
  run((m) => postMessage(m));
}
