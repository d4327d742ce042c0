/*
 * Reads the page's JSON report into a Result, and turns error codes into the sentences alerts
 * show. The two flags are mandatory, while a badly typed error or mismatch is dropped without
 * failing the parse.
 */
#include "core/backup/job-outcome.h"

#include <nlohmann/json.hpp>

namespace qvn::Backup {

std::optional<Result> Result::parse(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto ok = value.find("ok");
  auto rolled = value.find("rolledBack");
  if (ok == value.end() || !ok->is_boolean() || rolled == value.end() || !rolled->is_boolean()) return std::nullopt;
  Result r;
  r.ok = ok->get<bool>();
  r.rolledBack = rolled->get<bool>();
  if (auto e = value.find("error"); e != value.end() && e->is_string()) r.error = e->get<std::string>();
  if (auto m = value.find("mismatch"); m != value.end() && m->is_array()) {
    std::vector<std::string> items;
    // One item that is not a string discards the whole list: ["a", 1] leaves mismatch empty
    // instead of holding "a".
    bool allText = true;
    for (const auto& item : *m) {
      if (!item.is_string()) {
        allText = false;
        break;
      }
      items.push_back(item.get<std::string>());
    }
    if (allText) r.mismatch = std::move(items);
  }
  return r;
}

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
      {"VERSION", "保存形式の版が今のアプリと違うため戻せません。同じ版のアプリで作ったバックアップを選んでください。"},
  };
  // The comparison is case-sensitive, so callers must pass the code in upper case to reach its own
  // sentence.
  for (const auto& r : rows)
    if (r.code == code) return r.text;
  return "処理を完了できませんでした。";
}

}  // namespace qvn::Backup
