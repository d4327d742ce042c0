/*
 * Instantiates the JSON library's lexers, parsers, tree builders and serializer that base/json.h
 * declares extern; the two lists must match, since a class declared there but absent here can
 * leave the files that use it with undefined symbols at link time.
 */
#include "base/json.h"

template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromText>;
template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromMutableText>;
template class nlohmann::detail::lexer<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromChars>;
template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromText>;
template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromMutableText>;
template class nlohmann::detail::parser<qvn::JsonCompiledOnce::Json, qvn::JsonCompiledOnce::FromChars>;
template class nlohmann::detail::json_sax_dom_parser<qvn::JsonCompiledOnce::Json>;
template class nlohmann::detail::json_sax_dom_callback_parser<qvn::JsonCompiledOnce::Json>;
template class nlohmann::detail::serializer<qvn::JsonCompiledOnce::Json>;
