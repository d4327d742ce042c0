// Page side of the bridge scenarios: what the page finds of the page-side
// bridge, its status and page_ok, and what two iframes find (groups a, b, c).
(function () {
  "use strict";
  const H = window.__qaHarness;
  const today = () => {
    const d = new Date();
    const p = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
  };

  H.add("bridge", async (qa) => {
    const d = window.QvnDesktop;
    qa.present = typeof d === "object" && d !== null;
    qa.platform = qa.present ? d.platform : undefined;
    qa.shell = qa.present ? d.shell : undefined;
    qa.frozen = qa.present && Object.isFrozen(d);
    let listed = false;
    for (const key in window) if (key === "__qvnShellEmit") listed = true;
    qa.hookEnumerable = listed || Object.keys(window).includes("__qvnShellEmit");
    const config = await (await fetch("/__config")).json();
    qa.other = config.other;
  });

  // One goal and three answers (the tray then reads "今日 3問・2分｜目安まであと4問"),
  // then the page-loaded signal.
  H.add("status", async () => {
    await window.QvnDesktop.setStatus({
      day: today(), updatedAt: Date.now(), answers: 3, minutes: 2,
      goals: [{ kind: "solve", done: 1, target: 5 }],
    });
    await window.QvnDesktop.pageOk();
  });

  // Each iframe reports what it found; one that never reports stays empty.
  const probe = (name, origin) =>
    new Promise((resolve) => {
      const frame = document.createElement("iframe");
      const timer = setTimeout(() => resolve({}), 7000);
      window.addEventListener("message", (e) => {
        if (e.source !== frame.contentWindow || e.origin !== origin) return;
        if (!e.data || e.data.qaFrame !== name) return;
        clearTimeout(timer);
        resolve({ bridge: e.data.bridge === true, refused: e.data.refused === true, detail: String(e.data.detail) });
      });
      frame.src = origin + "/frame.html?name=" + name;
      document.body.appendChild(frame);
    });

  H.add("frames", async (qa) => {
    const [same, other] = await Promise.all([probe("same", location.origin), probe("other", qa.other)]);
    qa.frames = { same, other };
  });
})();
