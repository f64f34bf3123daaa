// The Jet dialect that the programs write, rewritten into SQLite's in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::ado {

/// Rewrites one Jet statement into SQLite: True/False become -1/0 (Jet's stored values),
/// [bracketed] and bare Index names become quoted identifiers, "double-quoted" texts
/// become string literals, #mm/dd/yyyy hh:nn:ss# dates become 'yyyy-mm-dd hh:nn:ss',
/// SELECT TOP n becomes LIMIT n, LIKE patterns with * and ? become % and _ (Jet's
/// literal % and _ are escaped), & joins texts treating Null as empty, Now() is the
/// local time. IIF and ? parameters pass unchanged. nullopt (and *error) for a statement
/// that cannot be read (an unterminated text, bracket or date).
std::optional<std::string> TranslateJetSql(std::string_view jet, std::string* error = nullptr);

/// A Jet LIKE pattern (* ? [x]) as a SQLite LIKE pattern with '\' as its escape.
std::string JetLikePattern(std::string_view pattern);

/// A table or column name as a SQLite quoted identifier: in double quotes, a double quote
/// inside written twice.
std::string QuoteName(std::string_view name);

}  // namespace platform::ado
