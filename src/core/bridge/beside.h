// String arguments that travel beside a page message's JSON envelope, so a
// large one is neither stringified twice in the page nor parsed here.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvn::Beside {

// One argument: its name and where its text lies in the message's side file.
struct Part {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// What the merge leaves for the handler: the text of the argument the
// command borrows, which stays where it is.
struct Merged {
  std::optional<std::string_view> borrowed;
};

// Puts each part's text into `args` under its name, except the argument
// `borrows` names: its place in `args` holds an empty text, and its text is
// `borrowed`, still to be checked as UTF-8 by the handler that reads it.
// Nothing when a part lies outside `side`, names an argument the envelope
// already has or another part has, or is not UTF-8: the message is refused.
std::optional<Merged> merge(nlohmann::json& args, std::string_view side, const std::vector<Part>& parts,
                            const char* borrows);

}  // namespace qvn::Beside
