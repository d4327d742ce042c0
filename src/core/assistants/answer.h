// What an assistant operation hands back to the page: a value, an error text,
// or (after a failed Claude Code run with a rate-limit report) both.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/bridge/sealed-text.h"

namespace qvn {

struct Answer {
  std::optional<nlohmann::json> value;
  std::optional<std::string> error;
  // The value already as JSON text (see BridgeTable::Reply::valueText).
  std::optional<std::string> valueText = std::nullopt;
  // One long string member of the value, kept out of `valueText` (see
  // BridgeTable::Reply::textMember).
  std::shared_ptr<const std::string> text = nullptr;
  std::shared_ptr<const SealedText::File> file = nullptr;
  std::optional<std::string> textMember = std::nullopt;

  static Answer ok(nlohmann::json v) { return {std::move(v), std::nullopt}; }
  static Answer fail(std::string e) { return {std::nullopt, std::move(e)}; }
  // Serialises the value here; invalid UTF-8 becomes U+FFFD.
  static Answer okText(const nlohmann::json& v) {
    return {std::nullopt, std::nullopt, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  // Like okText, but the string member `key` (UTF-8 already) is moved out
  // before, to travel beside the reply as it is: it is neither escaped nor
  // checked again.
  static Answer okBeside(nlohmann::json v, const std::string& key) {
    auto& slot = v.at(key).get_ref<std::string&>();
    auto text = std::make_shared<const std::string>(std::move(slot));
    slot = std::string();
    Answer a = okText(v);
    a.text = std::move(text);
    a.textMember = key;
    return a;
  }
  // The same, with the member's text already in a sealed file.
  static Answer okBeside(const nlohmann::json& v, const std::string& key,
                         std::shared_ptr<const SealedText::File> file) {
    Answer a = okText(v);
    a.file = std::move(file);
    a.textMember = key;
    return a;
  }
  // The value, parsed back from its text when it came as text.
  std::optional<nlohmann::json> parsed() const {
    if (!valueText) return value;
    auto v = nlohmann::json::parse(*valueText, nullptr, false);
    if (textMember && v.is_object()) {
      if (text) v[*textMember] = *text;
      else if (auto view = file ? file->view() : nullptr) v[*textMember] = std::string(view->text());
    }
    return v;
  }
};

using AnswerDone = std::function<void(Answer)>;

}  // namespace qvn
