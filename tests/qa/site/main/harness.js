// The QA harness page: window.__qa, filled by the page side of each scenario
// group before `done`. A group adds its setup with __qaHarness.add(); every setup
// step has a time limit, so `done` always comes, well before the runner gives up.
(function () {
  "use strict";
  const qa = { done: false, errors: {} };
  window.__qa = qa;

  const steps = [];
  const log = (text) => {
    const el = document.getElementById("log");
    if (el) el.textContent += text + "\n";
  };
  const limit = (ms, promise) =>
    Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error("timeout")), ms))]);

  window.__qaHarness = Object.freeze({
    // name: shown in qa.errors when the step fails; ms: its time limit.
    add(name, fn, ms = 8000) {
      steps.push({ name, fn, ms });
    },
    // A bounded wait for a condition, polled every 50 ms.
    async until(ms, cond) {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        if (await cond()) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return !!(await cond());
    },
    log,
    async start() {
      for (const step of steps) {
        try {
          await limit(step.ms, Promise.resolve().then(() => step.fn(qa)));
          log("ok " + step.name);
        } catch (e) {
          qa.errors[step.name] = String((e && e.message) || e);
          log("error " + step.name + ": " + qa.errors[step.name]);
        }
      }
      qa.done = true;
      log("done");
    },
  });
})();
