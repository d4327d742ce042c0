/*
 * Checks the sign-in path in the order a sign-in uses it: which authorize addresses may open, how
 * a callback address is classified, how the queue holds callbacks, and what text a trace may keep.
 * Addresses are assembled from the constants in Rules, so the accepted cases follow a change of
 * origin or callback. Optional results are turned into words such as "nil" or "pushed" before they
 * are compared. The queue group passes explicit millisecond times and so never waits.
 */
#include "selfcheck/groups-signin.h"

#include <optional>
#include <string>

#include "core/rules/constants.h"
#include "core/signin/auth-queue.h"
#include "core/signin/auth-rules.h"
#include "core/signin/auth-trace.h"

namespace qvn::SelfTest {
namespace {

// A host that belongs to somebody else, and stand-ins for authorization codes.
const std::string kSigninOtherHost = "example.com";
const std::string kCode10 = "grant-code";
const std::string kCode11 = "opaque-code";

// The sign-in host with its first label replaced.
std::string otherProject(const std::string& origin, const std::string& label) {
  // The origin must begin with this prefix, because its length is cut off without a test.
  const std::string prefix = "https://";
  std::string host = origin.substr(prefix.size());
  std::size_t dot = host.find('.');
  return prefix + label + (dot == std::string::npos ? "" : host.substr(dot));
}

// The prefix keeps a code and an error with the same text from comparing equal.
std::string rendered(const std::optional<Rules::Callback>& c) {
  if (!c) return "nil";
  return (c->kind == Rules::Callback::Kind::code ? "code:" : "error:") + c->text;
}

std::string pushed(const std::optional<AuthCallback>& e) { return e ? "pushed" : "nil"; }

}  // namespace

void groupAuthAllowed(Run& run) {
  const std::string AO = Rules::authOrigin, CB = Rules::callback;
  const std::string path = "/auth/v1/authorize?provider=google&redirect_to=";
  const std::string good = AO + path + CB;
  std::string encoded;
  for (char c : CB) encoded += c == ':' ? std::string("%3A") : c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string host = AO.substr(std::string("https://").size());
  // Most refused rows change one part of the good address: provider, host, path, scheme or
  // redirect target. Repeated parameters are refused even when the value is identical.
  // "%70rovider" decodes to "provider", so names have to be compared after decoding for that row
  // to be caught.
  const std::pair<std::string, bool> rows[] = {
      {good, true},
      {AO + path + encoded + "&code_challenge=abc", true},
      {AO + "/auth/v1/authorize?provider=github&redirect_to=" + CB, false},
      {otherProject(AO, "other") + path + CB, false},
      {AO + "/auth/v1/token?provider=google&redirect_to=" + CB, false},
      {"http://" + host + path + CB, false},
      {AO + path + "https://" + kSigninOtherHost, false},
      {good + "&provider=google", false},
      {good + "&redirect_to=" + CB, false},
      {good + "&%70rovider=google", false},
      {good + "#x", false},
      {"https://user@" + host + path + CB, false},
      {"https://" + host + ".evil" + path + CB, false},
      {"https://" + kSigninOtherHost + "/", false},
      {"not a url", false},
  };
  for (const auto& [url, expect] : rows) run.check("auth_allowed", url, allow(expect), allow(Rules::authAllowed(url)));
}

void groupClassifyCallback(Run& run) {
  const std::string SC = Rules::scheme, CB = Rules::callback;
  // A code must appear once, be non-empty and hold no space or line break after decoding; 4097
  // characters is too long. "%2B" decodes to a plus sign, and "%63ode" counts as a second "code".
  // An error takes precedence over a code in the same address and may also arrive in the fragment.
  // Error text is normalised, so "Server-Error" becomes "servererror"; two errors give
  // "invalid_request" and a blank one gives "unknown".
  const std::pair<std::string, std::string> rows[] = {
      {CB + "?code=" + kCode10, "code:" + kCode10},
      {CB + "/?code=x", "code:x"},
      {CB + "?code=a%2Bb", "code:a+b"},
      {CB + ".evil?code=x", "nil"},
      {CB + "/evil?code=x", "nil"},
      {CB + "?code=x&code=y", "nil"},
      {CB + "?code=x&%63ode=y", "nil"},
      {CB + "?code=", "nil"},
      {CB + "?code=x#token=y", "nil"},
      {CB + "?code=x&access_token=y", "nil"},
      {CB + "?code=a%0Ab", "nil"},
      {CB + "?code=a%20b", "nil"},
      {CB + "?code=" + std::string(4097, 'a'), "nil"},
      {CB + "?other=x", "nil"},
      {CB, "nil"},
      {SC + "://user@auth-callback?code=x", "nil"},
      {SC + "://auth-callback:123?code=x", "nil"},
      {SC + "://other?error=x", "nil"},
      {CB + ".evil?error=x", "nil"},
      {CB + "/path?error=x", "nil"},
      {"https://auth-callback/?code=x", "nil"},
      {CB + "?error=access_denied&error_description=user%40" + kSigninOtherHost, "error:access_denied"},
      {CB + "#error=Server-Error", "error:servererror"},
      {CB + "?error=a&error=b", "error:invalid_request"},
      {CB + "?error=%20%20", "error:unknown"},
      {CB + "?code=x&error=access_denied", "error:access_denied"},
  };
  for (const auto& [url, expect] : rows)
    run.check("classify_callback", url, expect, rendered(Rules::classifyCallback(url)));
}

void groupQueue(Run& run) {
  const std::string CB = Rules::callback, u = CB + "?code=" + kCode11;
  const std::string denied = CB + "?error=access_denied";
  const std::string described = denied + "&error_description=user%40" + kSigninOtherHost;

  AuthQueue q;
  auto e1 = q.push(u, 1000000);
  run.check("queue", "push", "true", tf(e1.has_value()));
  run.check("queue", "duplicate", "nil", pushed(q.push(u, 1000001)));
  // The guard lets the group carry on and record its remaining cases if the first push was
  // refused.
  if (e1) q.ack(e1->id, 1000003);
  run.check("queue", "ack empties", "0", std::to_string(q.pending.size()));
  // The entry has left the pending list by now, so the queue must remember an acknowledged code by
  // other means to refuse it.
  run.check("queue", "no replay after ack", "nil", pushed(q.push(u, 1000004)));
  std::string saved = q.encode().value_or("");
  // Encoded after the push and the acknowledgement, so whatever is kept to refuse a replay must
  // not contain the code itself.
  run.check("queue", "saved has no code", "false", tf(saved.find(kCode11) != std::string::npos));

  AuthQueue q2;
  (void)q2.push(u, 1000000);
  // The entry was pushed at 1000000, so this moment is one millisecond past its lifetime.
  q2.prune(Rules::authTTLms + 1000000 + 1);
  run.check("queue", "ttl prune", "0", std::to_string(q2.pending.size()));

  AuthQueue q3;
  // The description is dropped on push, leaving an address equal to the plain denied one. That is
  // why pushing the plain form next counts as a duplicate.
  auto e3 = q3.push(described, 1000000);
  run.check("queue", "error url reduced", denied, e3 ? e3->url : "nil");
  run.check("queue", "error dup while pending", "nil", pushed(q3.push(denied, 1000000)));
  if (e3) q3.ack(e3->id, 1000000);
  // Unlike a code, an error may repeat: a second attempt can fail the same way and must be
  // reported again.
  run.check("queue", "error again after ack", "true", tf(q3.push(denied, 1000000).has_value()));
}

void groupTraceSanitize(Run& run) {
  // Text shaped like an address or an email is replaced whole, short words are lowercased, and
  // empty text becomes "none".
  const std::pair<std::string, std::string> rows[] = {
      {Rules::scheme + "://auth-callback?code=" + kCode11, "redacted"},
      {"https://" + kSigninOtherHost + "/?access_token=abc", "redacted"},
      {"user@" + kSigninOtherHost, "redacted"},
      {"access_denied", "access_denied"},
      {"CannotStart", "cannotstart"},
      {"-3", "-3"},
      {"", "none"},
  };
  for (const auto& [text, expect] : rows) run.check("trace_sanitize", text, expect, AuthTrace::sanitize(text));
  // Overlong text is cut to 48 characters rather than redacted.
  run.check("trace_sanitize", "200 x", "48", std::to_string(AuthTrace::sanitize(std::string(200, 'x')).size()));
}

}  // namespace qvn::SelfTest
