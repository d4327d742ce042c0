// Page side of the sign-in scenarios: three authorize addresses the shell must
// refuse (group f) and one whole handoff, read and confirmed through the bridge (g).
(function () {
  "use strict";
  const qa = window.__qa;
  const REFUSED = "ログインの URL ではありません";
  let config = null;
  const auth = async () => (config || (config = await (await fetch("/__config")).json())).auth;
  const callback = () => window.QvnDesktop.scheme + "://auth-callback";

  // True only when the shell refused the address as no sign-in address.
  const refused = async (url) => {
    try {
      await window.QvnDesktop.openAuth(url);
      return false;
    } catch (e) {
      return e.message === REFUSED;
    }
  };

  qa.f = async () => {
    const a = await auth(), cb = encodeURIComponent(callback());
    return {
      raw: await refused(a + "/auth/v1/authorize"),
      authenticate: await refused(a + "/auth/v1/authenticate?provider=google&redirect_to=" + cb),
      provider: await refused(a + "/auth/v1/authorize?provider=github&redirect_to=" + cb),
    };
  };

  // The callback through its event, or through the queue should the event be missed.
  const nextCallback = (ms) => new Promise((resolve) => {
    const d = window.QvnDesktop;
    let done = false;
    const finish = (value) => {
      if (done) return;
      done = true;
      off();
      resolve(value);
    };
    const off = d.on("qvn-auth-callback", finish);
    const poll = async () => {
      if (done) return;
      try {
        const list = await d.authCallbacks();
        if (list.length) return finish(list[0]);
      } catch (e) { /* the queue could not be read this time */ }
      setTimeout(poll, 250);
    };
    setTimeout(poll, 250);
    setTimeout(() => finish(null), ms);
  });

  let handoff = null;
  qa.gStart = () => {
    handoff = (async () => {
      const d = window.QvnDesktop;
      const waiting = nextCallback(15000);
      try {
        await d.openAuth((await auth()) + "/auth/v1/authorize?provider=google&redirect_to=" +
          encodeURIComponent(callback()) + "&code_challenge=qa");
      } catch (e) {
        return { url: "", acked: false, error: e.message };
      }
      const got = await waiting;
      if (!got) return { url: "", acked: false, error: "no callback" };
      try {
        await d.ackAuthCallback(got.id, "ok");
        return { url: got.url, acked: true };
      } catch (e) {
        return { url: got.url, acked: false, error: e.message };
      }
    })();
  };
  qa.gDone = async () => (handoff ? await handoff : {});
})();
