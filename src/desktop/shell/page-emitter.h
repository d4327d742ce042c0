// The one emitter of page events: calls the page's hook with the shell's
// nonce, only while the main view shows the web app's origin.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace qvn {

class MainView;

class PageEmitter {
 public:
  PageEmitter(const MainView& view, std::string nonce) : view_(view), nonce_(std::move(nonce)) {}

  // Dropped when the view shows another page or the payload is no JSON.
  void emit(const std::string& name, const nlohmann::json& payload) const;

 private:
  const MainView& view_;
  std::string nonce_;
};

}  // namespace qvn
