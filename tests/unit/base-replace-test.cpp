#include <gtest/gtest.h>

#include "base/text.h"

namespace qvn {

TEST(ReplaceAll, EveryOccurrenceOnceAndNeverItsOwnOutput) {
  struct Case {
    std::string in, from, to, out;
  };
  const Case cases[] = {
      {"__N__ and __N__", "__N__", "abc", "abc and abc"},
      {"aaa", "a", "aa", "aaaaaa"},  // the replacement is not searched again
      {"x", "", "y", "x"},           // an empty pattern changes nothing
      {"none here", "zz", "y", "none here"},
  };
  for (auto c : cases) {
    Text::replaceAll(c.in, c.from, c.to);
    EXPECT_EQ(c.in, c.out) << c.from;
  }
}

}  // namespace qvn
