#include "core/backup/unfinished-restore.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "core/backup/backup-file.h"

namespace qvn::Backup {
namespace {

bool isSafetyCopy(Kind k) { return k == Kind::preRestore || k == Kind::preImport; }

// What was cut off, as the sentence's subject.
std::string whatRan(Kind safetyKind) {
  return safetyKind == Kind::preImport ? "前回の移行（書き出したデータの読み込み）" : "前回の「バックアップから戻す」";
}

}  // namespace

void UnfinishedRestore::mark(const std::string& safetyCopy) const {
  if (int err = Files::writeDurable(file_, safetyCopy + "\n"))
    std::fprintf(stderr, "[qvn] 戻す作業の記録を書けませんでした: %s\n", std::strerror(err));
}

void UnfinishedRestore::clear() const {
  std::error_code ec;
  std::filesystem::remove(file_, ec);
}

std::optional<std::string> UnfinishedRestore::pending() const {
  auto read = Files::read(file_, {.maxBytes = 4096, .followLinks = false});
  if (!read.bytes) {
    std::error_code ec;
    // Missing is the usual case; anything else in its place is dropped.
    if (std::filesystem::symlink_status(file_, ec).type() != std::filesystem::file_type::not_found) clear();
    return std::nullopt;
  }
  std::string name = Text::trim(*read.bytes);
  auto parts = parseName(name);
  if (!parts || !isSafetyCopy(parts->kind)) {
    std::fputs("[qvn] 戻す作業の記録が壊れていたため消しました\n", stderr);
    clear();
    return std::nullopt;
  }
  return name;
}

std::string UnfinishedRestore::title(Kind safetyKind) {
  return safetyKind == Kind::preImport ? "移行" : "バックアップから戻す";
}

std::string UnfinishedRestore::question(const Info& safetyCopy) {
  return whatRan(safetyCopy.kind) + "は最後まで終わらなかったため、記録が途中の状態かもしれません。始める前の記録は「" +
         safetyCopy.label() + "」として控えてあります。この控えへ戻しますか？";
}

std::string UnfinishedRestore::copyGone(Kind safetyKind) {
  return whatRan(safetyKind) +
         "は最後まで終わらなかったため、記録が途中の状態かもしれません。始める前の控えは見つかりませんでした。";
}

}  // namespace qvn::Backup
