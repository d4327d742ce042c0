// The JSON library, with its reader and writer compiled once (base/json.cpp)
// instead of in every file that reads or writes JSON text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace qvn::JsonCompiledOnce {
using Json = nlohmann::json;
using FromText = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using FromMutableText = nlohmann::detail::iterator_input_adapter<std::string::iterator>;
using FromChars = nlohmann::detail::iterator_input_adapter<const char*>;
}  // namespace qvn::JsonCompiledOnce

// Including files do not instantiate these classes themselves, so a program that parses or writes
// JSON through them must link base/json.cpp. Text that comes through another adapter, such as a
// stream's, matches none of the three input types and is still compiled where it is used.
extern template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromText>;
extern template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromMutableText>;
extern template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromChars>;
extern template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromText>;
extern template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromMutableText>;
extern template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromChars>;
// The tree builders and the serializer take no input type as a parameter, so one line each serves
// all three.
extern template class nlohmann::detail::json_sax_dom_parser<qvn::JsonCompiledOnce::Json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<qvn::JsonCompiledOnce::Json>;
extern template class nlohmann::detail::serializer<qvn::JsonCompiledOnce::Json>;
