/*
 * Maps an error code to a fixed sentence by searching a small constant table from the top, so the
 * code itself never appears in the result.
 */
#include "core/backup/job-message.h"

namespace qvn::Backup {

std::string jobMessage(std::string_view code) {
  struct Row {
    std::string_view code;
    const char* text;
  };
  static constexpr Row rows[] = {
      {"QUOTA", "保存容量が足りません。不要なファイルを整理してから、もう一度お試しください。"},
      {"CORRUPT", "ファイルが壊れているか書き換えられているため使えません。"},
      {"ORIGIN", "別のサイト（または検証用）のデータのため使えません。"},
      {"FORMAT", "クオルバニ問題集の移行ファイルではありません。"},
      {"SECRET", "クオルバニ問題集の移行ファイルではありません。"},
      {"TOO_LARGE", "データが大きすぎます。"},
      {"IDB_BLOCKED", "別の画面が保存領域を使っています。ほかの窓を閉じてからお試しください。"},
      {"VERSION",
       "保存形式の版が今のアプリと違うため戻せません。同じ版のアプリで作ったバックアップを選んでください。"},
  };
  for (const auto& r : rows)
    if (r.code == code) return r.text;
  // Any code without a row ends here, such as "NONE" or a lower-case "quota", since the match is
  // exact.
  return "処理を完了できませんでした。";
}

}  // namespace qvn::Backup
