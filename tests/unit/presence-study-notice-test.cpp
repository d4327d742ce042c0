/*
 * Checks the path of a study reminder from the page's JSON to a stored notice request, and from a
 * click on the notice back to the page. A list of items is accepted or refused as a whole, so most
 * tests start from one valid item and spoil a single field. Accepted requests must come back equal
 * from their JSON form, and a click is sorted by notice kind, site and path.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/presence/study-notice.h"

namespace qvn {
namespace {

using nlohmann::json;
using StudyNotice::Tap;

json item(json body) { return {{"slot", 1}, {"weekday", 3}, {"hour", 7}, {"minute", 30}, {"body", body}}; }

std::optional<std::vector<NoticeRequest>> requests(const json& items) { return StudyNotice::reminderRequests(&items); }

TEST(StudyNotice, BodyLimitCountsCharactersAndKeepsTextUntrimmed) {
  // Three emoji joined by two invisible joiners make five code points and 18 bytes in UTF-8. 200
  // of them are 3600 bytes but still 200 characters, so counting bytes or code points would
  // wrongly refuse at200.
  std::string family = "👨‍👩‍👧";  // one character of several code points
  std::string at200, at201;
  for (int i = 0; i < 200; ++i) at200 += family;
  at201 = at200 + "a";
  struct Row {
    std::string body;
    bool ok;
  };
  const Row rows[] = {
      {at200, true},
      {at201, false},
      {"  勉強 ", true},
      {"\u3000\u00a0\n\t", false},
      {"", false},
      {std::string(200, 'x'), true},
      {std::string(201, 'x'), false},
  };
  for (const auto& r : rows) {
    auto got = requests(json::array({item(r.body)}));
    EXPECT_EQ(got.has_value(), r.ok) << r.body.size();
    if (got && r.ok) {
      EXPECT_EQ(got->front().body, r.body);
    }
  }
}

TEST(StudyNotice, NumbersMustBeWholeInRangeAndNotText) {
  struct Row {
    json value;
    bool ok;
  };
  // A whole number written as a double passes, and -0.0 counts as 0. 1e300 fits no integer type,
  // so the range has to be checked before any conversion.
  const Row rows[] = {{30, true},
                      {30.0, true},
                      {59, true},
                      {60, false},
                      {-0.0, true},
                      {1e300, false},
                      {nullptr, false},
                      {"30", false},
                      {false, false},
                      {json::array({30}), false},
                      {18446744073709551615ULL, false}};
  for (const auto& r : rows) {
    json it = item("x");
    it["minute"] = r.value;
    EXPECT_EQ(requests(json::array({it})).has_value(), r.ok) << r.value.dump();
  }
  json missing = item("x");
  missing.erase("hour");
  EXPECT_FALSE(requests(json::array({missing})));
}

// Both bounds of every field, for each kind of JSON number a page can send:
// a number parsed from the page's text is unsigned when it is not negative.
TEST(StudyNotice, EveryFieldKeepsBothBoundsForEveryKindOfNumber) {
  struct Field {
    const char* key;
    std::int64_t lo, hi;
  };
  const Field fields[] = {{"slot", 0, 2}, {"weekday", 1, 7}, {"hour", 0, 23}, {"minute", 0, 59}};
  for (const auto& f : fields) {
    for (std::int64_t v : {f.lo - 1, f.lo, f.hi, f.hi + 1}) {
      const bool ok = v >= f.lo && v <= f.hi;
      // The JSON library stores json(v) as signed, but parses text without a minus sign as
      // unsigned, so the same value arrives in different types.
      std::vector<json> forms = {json(v), json::parse(std::to_string(v)), json(static_cast<double>(v))};
      // Left out for negative values, since -1 would wrap to 2^64 - 1. Slot -1 is therefore tried
      // in three forms and slot 0 in four.
      if (v >= 0) forms.push_back(json(static_cast<std::uint64_t>(v)));
      for (const auto& form : forms) {
        json it = item("x");
        it[f.key] = form;
        EXPECT_EQ(requests(json::array({it})).has_value(), ok) << f.key << " = " << form.dump();
      }
    }
  }
}

TEST(StudyNotice, ItemsMustBeAListOfObjects) {
  // A null pointer stands for no value at all, unlike the JSON null in the list below.
  EXPECT_FALSE(StudyNotice::reminderRequests(nullptr));
  for (const json& v : {json(nullptr), json("x"), json::object(), json::array({1}), json::array({item("x"), 2})})
    EXPECT_FALSE(requests(v)) << v.dump();
  json extra = item("x");
  extra["sound"] = "loud";
  auto r = requests(json::array({extra}));
  ASSERT_TRUE(r);
  // The identifier is built from slot 1 and weekday 3; the unknown sound key is ignored.
  EXPECT_EQ(r->front().identifier, "qvn.study.remind.1.3");
  EXPECT_EQ(r->front().title, "クオルバニ問題集");
}

TEST(StudyNotice, RequestsSurviveTheirStoredForm) {
  auto r = requests(json::array({item("勉強の時間 / \"quote\"")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(NoticeRequest::fromJson(r->front().toJson()), r->front());
  NoticeRequest plain = StudyNotice::immediate("now");
  EXPECT_EQ(NoticeRequest::fromJson(plain.toJson()), plain);
  EXPECT_FALSE(NoticeRequest::fromJson(json{{"identifier", 1}}));
  // A trigger of the wrong type must fail, not turn the request into one without a trigger.
  EXPECT_FALSE(NoticeRequest::fromJson(json{{"identifier", "a"}, {"title", "t"}, {"body", "b"}, {"trigger", 3}}));
}

TEST(StudyNotice, ClickOnANoticeGoesWhereThePageWantsIt) {
  struct Row {
    std::optional<std::string> kind;
    bool onSite;
    std::optional<std::string> path;
    Tap want;
  };
  // The kind is compared first and exactly, so Study-remind only shows the window. For
  // study-remind the page hook needs both the site and one of the three home paths; otherwise the
  // click goes home.
  const Row rows[] = {
      {"study-remind", true, "/", Tap::pageHook},
      {"study-remind", true, "", Tap::pageHook},
      {"study-remind", true, "/index.html", Tap::pageHook},
      {"study-remind", true, "/log", Tap::goHome},
      {"study-remind", false, "/", Tap::goHome},  // offline page or another origin
      {"study-remind", true, std::nullopt, Tap::goHome},
      {"Study-remind", true, "/", Tap::showOnly},
      {std::nullopt, true, "/", Tap::showOnly},
      {"other", true, "/log", Tap::showOnly},
  };
  for (const auto& r : rows)
    EXPECT_EQ(StudyNotice::tapAction(r.kind, r.onSite, r.path), r.want)
        << r.kind.value_or("-") << " " << r.path.value_or("-");
  // The ?. makes the script do nothing on a page that has no QvnNotify.
  EXPECT_EQ(StudyNotice::tapScript("study-remind"), "window.QvnNotify?.noticeTap('study-remind')");
}

}  // namespace
}  // namespace qvn
