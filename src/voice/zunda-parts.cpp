/*
 * Builds the table of parts once, on the first call, and hands every caller a reference to that
 * same vector, which stays valid between calls.
 */
#include "voice/zunda-parts.h"

#include "build-config.h"

namespace qvn::Zunda {

const std::vector<ZundaPart>& parts() {
  static const std::vector<ZundaPart> table = {
      {"0.vvm",
       {build::zundaModelURL},
       "ecd35374d4182cd883cba5040376f7f888cc6ba248b1c2f4cea07cdb34bb1318",
       59'308'488,
       false},
      {std::string(dictName) + ".tar.gz",
       {build::zundaDictURL},
       "fe6ba0e43542cef98339abdffd903e062008ea170b04e7e2a35da805902f382a",
       23'646'843,
       true},
  };
  return table;
}

}  // namespace qvn::Zunda
