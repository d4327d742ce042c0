// The folders the user granted to the page's agent, and the listing and
// reading of files inside them. The store itself lives on the main thread;
// the file work runs on the folder workers and receives only the folder's
// held descriptor with its real path, and the page's arguments. Every listing
// and read goes through that descriptor, never through the folder's path, so
// a folder put in place of the granted one is never served.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/agent/unique-fd.h"
#include "core/agent/wide-folders.h"
#include "core/assistants/answer.h"
#include "core/bridge/sealed-text.h"

namespace qvn {

class FolderStore {
 public:
  struct Entry {
    std::string id;        // 16 lower-case hex digits
    std::string name;      // last component of the real path when granted
    std::string bookmark;  // the folder record's bytes (see folder-bookmark.h)
    std::uint64_t added = 0;
  };

  // A folder resolved in this run. `scope` holds the folder open (O_PATH)
  // until it is forgotten or the store goes away; it is the only way the
  // workers reach the folder's files.
  struct Opened {
    std::string root;    // real path
    std::string scoped;  // the location the record resolved to
    std::shared_ptr<UniqueFd> scope;
  };

  // A refusal inside the folder tools, carrying its finished text.
  struct Deny {
    std::string why;
  };

  struct Listed {
    struct File {
      std::string path;
      std::int64_t size = 0;
      std::string kind;
      std::uint64_t modified = 0;
    };
    std::vector<File> files;
    bool truncated = false;
    std::int64_t skippedSecret = 0;
  };

  struct Loaded {
    std::string name;
    std::string kind;
    std::int64_t size = 0;
    std::optional<std::string> text;
    // The bytes in base64, in the sealed file that goes to the page.
    std::shared_ptr<const SealedText::File> base64;
    bool truncated = false;
  };

  struct OpenedFile {
    UniqueFd fd;
    struct stat status {};
    std::string name;
    std::string kind;
  };

  // Hands a chosen folder path (or nothing) to its callback, later.
  using Chooser = std::function<void(std::function<void(std::optional<std::string>)>)>;

  // The list file is read with a size cap; a file that cannot be a list
  // (too large, damaged, not a regular file) is set aside and the store
  // starts empty. `wide`: the folders too wide to grant, as real paths too.
  explicit FolderStore(std::filesystem::path path = defaultPath(),
                       std::vector<std::string> wide = WideFolders::ofThisUser());
  ~FolderStore();
  FolderStore(const FolderStore&) = delete;
  FolderStore& operator=(const FolderStore&) = delete;

  static std::filesystem::path defaultPath();
  const std::filesystem::path& path() const { return path_; }
  const std::vector<Entry>& entries() const { return entries_; }

  // [{"id", "name"}] in granted order; resolves nothing.
  nlohmann::json list() const;
  // Asks `choose` for a folder (or takes QVN_TEST_FOLDER in the scripted
  // self-check) and grants it; `done` gets {"id", "name"} or the refusal.
  void pick(const Chooser& choose, AnswerDone done);
  Answer add(const std::string& location);
  std::optional<std::string> forget(const std::string& id);
  std::pair<std::optional<Opened>, std::optional<std::string>> root(const std::string& id);
  std::optional<Opened> resolve(const Entry& entry);

  // realpath(3) of the path, else its standard form with links left alone.
  static std::string realURL(const std::string& path);

  // Bridge operations: the store finds the root here, the work runs on the
  // folder workers, `done` runs on the main thread.
  void listFiles(const std::string& id, AnswerDone done);
  void read(const std::string& id, const std::string& relPath, AnswerDone done);
  void readRange(const std::string& id, const std::string& relPath, std::int64_t begin, std::int64_t end,
                 AnswerDone done);

  static constexpr const char* goneText = "GONE: フォルダが見つかりません。もう一度選んでください";

  // The list file's size cap: 20 records of two paths of at most PATH_MAX
  // bytes each, in base64, stay well below it.
  static constexpr std::uint64_t maxListBytes = 1'048'576;

  // Workers: no store state, safe on any thread. They throw Deny. Each
  // reaches the folder through `root.scope` alone and answers GONE when that
  // folder is no longer at `root.root` (deleted or moved away).
  static std::optional<Listed> walk(const Opened& root, std::chrono::steady_clock::time_point deadline);
  static std::optional<std::string> placeProblem(const std::string& realPath, const std::string& rootPath);
  static OpenedFile openChecked(const Opened& root, const std::string& relPath);
  static Loaded load(const Opened& root, const std::string& relPath);
  static nlohmann::json loadRange(const Opened& root, const std::string& relPath, std::int64_t begin, std::int64_t end);
  // The same on a folder opened now by its real path (the self-checks, tests
  // and benchmarks).
  static Opened openRoot(const std::string& rootPath);
  static std::optional<Listed> walk(const std::string& rootPath, std::chrono::steady_clock::time_point deadline);
  static Loaded load(const std::string& rootPath, const std::string& relPath);
  static nlohmann::json loadRange(const std::string& rootPath, const std::string& relPath, std::int64_t begin,
                                  std::int64_t end);
  // The path the kernel holds for a descriptor; nothing when it cannot be told.
  static std::optional<std::string> heldPath(int fd);
  // Whether the held folder is still the one at its real path.
  static bool inPlace(const Opened& root);

  // The reply dictionaries the bridge hands to the page; a whole file's
  // contents travel beside the rest.
  static nlohmann::json listReply(const std::string& rootPath, Listed listed);
  static Answer loadedAnswer(const std::string& relPath, Loaded loaded);

 private:
  bool save() const;

  std::filesystem::path path_;
  std::vector<std::string> wide_;
  std::vector<Entry> entries_;
  std::map<std::string, Opened> opened_;
  bool picking_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qvn
