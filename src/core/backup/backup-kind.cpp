/*
 * Keeps slug, label and keep count of every kind in one table, searched by kind or by exact slug.
 */
#include "core/backup/backup-kind.h"

namespace qvn::Backup {
namespace {

struct KindRow {
  Kind kind;
  const char* slug;
  const char* label;
  int keep;
};

// Slugs are part of stored file names: after changing one, files bearing the old slug are no
// longer recognized.
constexpr KindRow rows[] = {
    {Kind::automatic, "auto", "自動", 7},
    {Kind::preUpdate, "pre-update", "更新後の初回", 3},
    {Kind::preRestore, "pre-restore", "戻す前の控え", 5},
    {Kind::preImport, "pre-import", "移行前の控え", 5},
    {Kind::manual, "manual", "手動", 10},
};

const KindRow& row(Kind kind) {
  for (const auto& r : rows)
    if (r.kind == kind) return r;
  // A kind added without a row would land here and share the automatic kind's slug and keep count.
  return rows[0];
}

}  // namespace

std::string slug(Kind kind) { return row(kind).slug; }
std::string label(Kind kind) { return row(kind).label; }
int keep(Kind kind) { return row(kind).keep; }

std::optional<Kind> kindFromSlug(std::string_view text) {
  for (const auto& r : rows)
    if (text == r.slug) return r.kind;
  return std::nullopt;
}

}  // namespace qvn::Backup
