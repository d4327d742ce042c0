// Reading the site view's page for the agent: a fixed script in a world of
// its own, raced against a deadline, with the password and card stops.
#include <memory>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "core/agent/race-box.h"
#include "core/agent/read-stops.h"
#include "core/agent/site-address.h"
#include "desktop/agent/site-browser.h"

namespace qvn {
namespace {

constexpr const char* kEmpty = "EMPTY: 読めるページを開いていません";
constexpr const char* kLoading = "LOADING: まだ読み込み中です";
constexpr const char* kReadTimeout = "TIMEOUT: 読むのに時間がかかりすぎました";
constexpr const char* kRead = "READ: 読めませんでした";
constexpr const char* kMoved = "MOVED: 読んでいる間にページが変わりました。もう一度読んでください";
constexpr unsigned kReadSeconds = 20;

// Runs as the body of an async function with the argument `limit`. It reads
// no field's value and returns text only.
constexpr const char* kReadJS = R"JS(
const visible = (el) => {
  const r = el.getBoundingClientRect();
  if (r.width < 2 || r.height < 2) return false;
  const s = getComputedStyle(el);
  if (s.visibility === 'hidden' || s.display === 'none') return false;
  return Number(s.opacity) > 0.05;
};
const all = (sel) => Array.from(document.querySelectorAll(sel));
// Lone surrogates become U+FFFD and a cut never splits a pair: the answer is
// always well-formed text.
const cut = (s, n) => {
  s = String(s).toWellFormed();
  if (s.length <= n) return s;
  const c = s.charCodeAt(n - 1);
  return s.slice(0, c >= 0xD800 && c <= 0xDBFF ? n - 1 : n);
};
const password = all('input[type=password]').some(visible);
const cardWords = /card.?num|cc.?num|cardnumber|cvc|cvv|csc|security.?code|カード番号|セキュリティコード|有効期限/i;
const payHosts = [/^https?:\/\/([^\/]*\.)?stripe\.com[\/:]/i, /^https?:\/\/([^\/]*\.)?stripe\.network[\/:]/i,
  /^https?:\/\/([^\/]*\.)?paypal\.com[\/:]/i, /^https?:\/\/([^\/]*\.)?braintreegateway\.com[\/:]/i,
  /^https?:\/\/([^\/]*\.)?adyen\.com[\/:]/i, /^https?:\/\/([^\/]*\.)?squareup\.com[\/:]/i,
  /^https?:\/\/([^\/]*\.)?checkout\.com[\/:]/i, /^https?:\/\/([^\/]*\.)?pay\.jp[\/:]/i,
  /^https?:\/\/([^\/]*\.)?gmo-pg\.com[\/:]/i];
const card = all('input').some((el) => {
  if (!visible(el)) return false;
  if ((el.getAttribute('autocomplete') || '').toLowerCase().startsWith('cc-')) return true;
  const words = ['name', 'id', 'placeholder', 'aria-label'].map((a) => el.getAttribute(a) || '').join(' ');
  return cardWords.test(words);
}) || all('iframe').some((f) => visible(f) && payHosts.some((p) => p.test(f.src || '')));
const buyWords = ['購入', '注文', '支払', '決済', 'お会計', '申し込', '申込', 'カートに入れ', 'buy', 'order', 'checkout',
  'purchase', 'pay now', 'subscribe'];
const purchase = [];
for (const el of all('button, input[type=submit], input[type=button], a[role=button], [role=button]')) {
  if (purchase.length >= 5) break;
  if (!visible(el)) continue;
  const t = cut(String(el.innerText || el.value || el.getAttribute('aria-label') || '').trim(), 40);
  const l = t.toLowerCase();
  if (buyWords.some((w) => l.includes(w))) purchase.push(t);
}
const fileInput = all('input[type=file]').some(visible);
const full = document.body ? String(document.body.innerText) : '';
return { title: cut(document.title || '', 300), text: cut(full, limit), chars: full.length,
  truncated: full.length > limit, password, card, purchase, fileInput };
)JS";

// State shared by the script's reply and the deadline. The box has two layers: no value at all
// means that no outcome has come yet, while a value with nothing inside means that the script
// failed.
struct ReadCall {
  RaceBox<std::optional<nlohmann::json>> box;  // nothing inside: the script failed
  bool answered = false;
};

// Goes through text to turn the script's value into JSON. An undefined value, a failed conversion
// and unparseable text all give nothing; the false argument makes the parser return a discarded
// value instead of throwing.
std::optional<nlohmann::json> toJson(JSCValue* v) {
  if (!v || jsc_value_is_undefined(v)) return std::nullopt;
  char* text = jsc_value_to_json(v, 0);
  if (!text) return std::nullopt;
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  g_free(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

void SiteBrowser::read(bool byUser, ReadDone done) {
  const char* uri = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
  std::string address = uri ? uri : "";
  // Without a colon, find gives npos and the whole text is taken, which then matches neither
  // scheme. An about:blank page is answered as empty in the same way.
  std::string scheme = Text::asciiLower(address.substr(0, address.find(':')));
  if (!uri || (scheme != "http" && scheme != "https")) return done(std::nullopt, std::string(kEmpty));
  if (webkit_web_view_is_loading(webView_)) return done(std::nullopt, std::string(kLoading));

  auto call = std::make_shared<ReadCall>();
  const auto alive = life_.watch();
  const std::uint64_t generation = generation_;
  // Both the script and the deadline may come; the first settles the read.
  auto finish = std::make_shared<std::function<void()>>();
  *finish = [this, alive, call, address, generation, byUser, done = std::move(done)]() {
    if (call->answered) return;
    call->answered = true;
    // Comes before any use of a member, since the captured this is valid only while the browser
    // lives.
    if (!alive) return done(std::nullopt, std::string(kRead));
    // No outcome yet means that the deadline called first.
    if (!call->box.value()) {
      // Still the page that was read, and no open since: it is stuck.
      const char* now = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
      // The process is ended only if the same open and the same address are still in place;
      // otherwise a page opened in the meantime would be killed for the slowness of the old one.
      if (generation == generation_ && now && address == now) endStuckPage();
      return done(std::nullopt, std::string(kReadTimeout));
    }
    const auto& outcome = *call->box.value();
    if (!outcome || !outcome->is_object()) return done(std::nullopt, std::string(kRead));
    const char* now = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    // The text belongs to the address taken at the start. If the view now shows another one, even
    // with just a different fragment, or is loading again, the result is dropped rather than
    // labelled with the wrong page.
    if (!now || address != now || webkit_web_view_is_loading(webView_)) return done(std::nullopt, std::string(kMoved));
    nlohmann::json result = *outcome;
    result["url"] = SiteAddress::shown(address);
    // A missing key gives a null pointer, so readStops can tell an absent answer from false, and
    // the lookup adds no entry to the result.
    auto member = [&result](const char* key) -> const nlohmann::json* {
      auto it = result.find(key);
      return it == result.end() ? nullptr : &*it;
    };
    auto stops = AgentRules::readStops(member("password"), member("card"));
    result["stopped"] = stops;
    if (stops.empty()) return done(result, std::nullopt);
    // A stopped read is still a result, not an error: the page text is removed, while the title,
    // the counts and the list of stops remain so the caller can see why.
    auto withhold = [this, address, stops, done](nlohmann::json r) {
      r.erase("text");
      note(AgentRules::stoppedReadReason(stops), address);
      r["confirmedByUser"] = false;
      done(r, std::nullopt);
    };
    // Only a read started by the user may ask for consent; any other is withheld without a dialog.
    if (!byUser) return withhold(std::move(result));
    confirm("この画面を材料にしますか？", AgentRules::readConfirmMessage(SiteAddress::host(address), stops),
            "材料にする", [alive, result, withhold, done](bool yes) mutable {
              // The dialog may stay open longer than the browser lives, so this is checked again
              // before withhold uses it.
              if (!alive) return done(std::nullopt, std::string(kRead));
              if (!yes) return withhold(std::move(result));
              result["confirmedByUser"] = true;
              done(result, std::nullopt);
            });
  };

  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "limit", "i", AgentRules::maxReadChars);
  const auto ran = onReply([call, finish](GObject* view, GAsyncResult* res) {
    GError* err = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &err);
    // A late outcome lands in a box that nobody reads any more.
    call->box.set(err ? std::nullopt : toJson(v));
    if (v) g_object_unref(v);
    g_clear_error(&err);
    (*finish)();
  });
  webkit_web_view_call_async_javascript_function(webView_, kReadJS, -1, g_variant_dict_end(&args), readWorld, nullptr,
                                                 nullptr, ran.callback, ran.data);
  // The timer is not cancelled when the script answers first; it then finds answered set and does
  // nothing. Returning false keeps it from repeating.
  everySeconds(kReadSeconds, [finish] {
    (*finish)();
    return false;
  });
}

}  // namespace qvn
