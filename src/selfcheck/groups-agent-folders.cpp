/*
 * Runs fixed paths, names and byte ranges through the agent's folder rules and compares the
 * answers, rendered as text, with written-out expectations. The rules that map one string to one
 * answer share a table runner. The range group instead builds real files in a temporary folder,
 * reads them through FolderStore::loadRange and reduces each reply or exception to a short code.
 * Those files must exist before its rows run, and the folder goes only after the last row.
 */
#include "selfcheck/groups-agent-folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/ids.h"
#include "core/agent/folder-rules.h"
#include "core/agent/folder-store.h"

namespace qvn::SelfTest {
namespace {

namespace fs = std::filesystem;

using Rows = std::vector<std::pair<std::string, std::string>>;

// The input doubles as the record's label. A plain function pointer is enough because the lambdas
// passed in capture nothing; one that captures would not convert.
void table(Run& run, const char* group, const Rows& rows, std::string (*actual)(const std::string&)) {
  for (const auto& [input, expect] : rows) run.check(group, input, expect, actual(input));
}

// Byte i is i mod 251.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  // Byte 0 is 0 but byte 256 is 5, so a slice read from an offset that is wrong by a power of two
  // never matches the expected one.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  // O_EXCL refuses a path that already exists, so an earlier file is never overwritten. A failed
  // open writes nothing and shows up later as a failing row.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than asked, so each turn continues from what is already stored.
    // An error or a zero count ends the loop with a shorter file.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Made empty and extended: its bytes are never written.
void sparseFile(const fs::path& file, std::int64_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    // ignored: the rows show what is there
  }
  ::close(fd);
}

}  // namespace

void groupAgentRelPath(Run& run) {
  static const Rows rows = {
      {"a.md", "ok"},
      {"教材/第3章.md", "ok"},
      {"sub/dir/x.pdf", "ok"},
      {"", "PATH"},
      {"/etc/hosts", "PATH"},
      {"~/x", "PATH"},
      {"../x", "PATH"},
      {"a/../../x", "PATH"},
      {"a//b", "PATH"},
      {"./a", "PATH"},
      {"a\\b", "PATH"},
      {".env", "SECRET"},
      {".env.local", "SECRET"},
      {"x/.git/config", "SECRET"},
      {".ssh/id_ed25519", "SECRET"},
      {"id_rsa", "SECRET"},
      {"keys/server.PEM", "SECRET"},
      {"a.p12", "SECRET"},
      {"vault.kdbx", "SECRET"},
      {"credentials", "SECRET"},
      {".aws/credentials", "SECRET"},
      {".DS_Store", "SECRET"},
  };
  table(run, "agent_rel_path", rows, [](const std::string& p) { return code(AgentRules::relPathProblem(p)); });
}

void groupAgentRoot(Run& run) {
  // The home folder is passed in as "/Users/someone", so these rows do not depend on the account
  // running them. The trailing-slash row must be judged like the one without it.
  static const Rows rows = {
      {"/", "WIDE"},
      {"/Users", "WIDE"},
      {"/Users/someone", "WIDE"},
      {"/Users/someone/", "WIDE"},
      {"/Users/someone/Documents", "ok"},
      {"/Volumes", "WIDE"},
      {"/Volumes/USB", "ok"},
  };
  table(run, "agent_root", rows,
        [](const std::string& p) { return code(AgentRules::rootProblem(p, "/Users/someone")); });
}

void groupAgentKind(Run& run) {
  static const Rows rows = {
      {"a.md", "text"},  {"A.PDF", "pdf"}, {"x.jpeg", "image"}, {"x.HEIC", "image"},
      {"x.docx", "nil"}, {"x.exe", "nil"}, {"noext", "nil"},
  };
  table(run, "agent_kind", rows, [](const std::string& n) { return orNil(AgentRules::kind(n)); });
}

void groupAgentInside(Run& run) {
  std::vector<bool> got;
  // "/a/bc" starts with the same characters as "/a/b" but is its sibling, so a bare string prefix
  // test would wrongly accept it. The folder itself counts as inside, its parent does not.
  for (const char* p : {"/a/b", "/a/b/c", "/a/bc", "/a"}) got.push_back(AgentRules::inside(p, "/a/b"));
  run.check("agent_inside", "prefix trap", "true/true/false/false", tfList(got));
}

void groupAgentExcludedName(Run& run) {
  static const Rows rows = {
      {"credentials.json", "true"},
      {"client_secret_abc.json", "true"},
      {"service-account.json", "true"},
      {"my-password.txt", "true"},
      {"api_key.txt", "true"},
      {"token.txt", "true"},
      {"prod.tfvars", "true"},
      {"terraform.tfstate", "true"},
      {"tokenization.md", "false"},
      {"tokens-note.md", "true"},
      {"第3章.md", "false"},
  };
  table(run, "agent_excluded_name", rows, [](const std::string& n) { return tf(AgentRules::excludedName(n)); });
}

void groupAgentReadRange(Run& run) {
  const char* g = "agent_read_range";
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec) / ("qvn-range-" + Ids::uuidUpper());
  fs::create_directories(folder, ec);
  const std::string bytes = pattern(10'000);
  writeFile(folder / "a.pdf", bytes);
  writeFile(folder / "a.md", "x");
  writeFile(folder / ".env.pdf", bytes);
  // Ten bytes above the range limit, so a request for maxRangeBytes + 1 bytes still ends within
  // the file and only its length can be refused.
  sparseFile(folder / "big.pdf", AgentRules::maxRangeBytes + 10);
  // One byte over the file limit. Its row asks for a single valid byte, so BIG can come only from
  // the file's size.
  sparseFile(folder / "huge.pdf", AgentRules::maxRangeFileBytes + 1);
  const std::string root = FolderStore::realURL(folder.string());

  struct Row {
    const char* label;
    const char* name;
    std::int64_t begin, end;
    const char* expect;
  };
  // Ranges include begin and exclude end: 9999 to 10000 is the last byte of a.pdf, 5 to 5 is empty
  // and refused, and 10001 is one past the permitted end.
  static const Row rows[] = {
      {"middle", "a.pdf", 100, 200, "ok"},
      {"start", "a.pdf", 0, 1, "ok"},
      {"tail", "a.pdf", 9999, 10000, "ok"},
      {"whole", "a.pdf", 0, 10000, "ok"},
      {"past end", "a.pdf", 9999, 10001, "RANGE"},
      {"reversed", "a.pdf", 200, 100, "RANGE"},
      {"empty", "a.pdf", 5, 5, "RANGE"},
      {"negative", "a.pdf", -1, 5, "RANGE"},
      {"not pdf", "a.md", 0, 1, "KIND"},
      {"secret name", ".env.pdf", 0, 1, "SECRET"},
      {"outside", "../x.pdf", 0, 1, "PATH"},
      {"missing", "none.pdf", 0, 1, "PATH"},
      {"over 4MB", "big.pdf", 0, AgentRules::maxRangeBytes + 1, "RANGE"},
      {"over 1GB file", "huge.pdf", 0, 1, "BIG"},
  };
  for (const Row& r : rows) {
    std::string actual;
    try {
      const auto reply = FolderStore::loadRange(root, r.name, r.begin, r.end);
      const auto* b64 = reply.contains("base64") && reply["base64"].is_string() ? &reply["base64"] : nullptr;
      const auto decoded = b64 ? Base64::decode(b64->get<std::string>()) : std::nullopt;
      // The bounds are tested before substr, since a begin of -1 would become a huge offset and
      // throw. A reply counts as right only if the bytes, both ends and the full file size agree.
      const bool right =
          decoded && r.begin >= 0 && r.end <= 10'000 &&
          *decoded == bytes.substr(static_cast<std::size_t>(r.begin), static_cast<std::size_t>(r.end - r.begin)) &&
          reply.value("begin", nlohmann::json()) == r.begin && reply.value("end", nlohmann::json()) == r.end &&
          reply.value("size", nlohmann::json()) == 10'000;
      actual = right ? "ok" : "WRONG";
    } catch (const FolderStore::Deny& d) {
      // Only the code before the colon is compared. Any other exception becomes "ERR", which no
      // row expects, so it fails that row without ending the group.
      actual = code(d.why);
    } catch (...) {
      actual = "ERR";
    }
    run.check(g, r.label, r.expect, actual);
  }
  fs::remove_all(folder, ec);
}

}  // namespace qvn::SelfTest
