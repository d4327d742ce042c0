"use strict";
// How a page call ended, as the tests compare it.
async function outcome(promise) {
  try {
    const v = await promise;
    return { ok: true, value: v === undefined ? null : v };
  } catch (e) {
    return { ok: false, error: e && e.message };
  }
}
const report = (r) => fetch("/report", { method: "POST", body: JSON.stringify(r) });
