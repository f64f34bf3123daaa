// The criteria of a Recordset's Filter property, evaluated on rows held in memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ado/Ado.h"

namespace platform::ado {

/// A parsed filter: clauses "Field op value" (op = < > <= >= <> LIKE) joined by AND and
/// OR, with parentheses. Values are 'text' (a quote inside doubled), numbers, #dates#
/// or NULL. Texts compare without regard to case; LIKE takes * and % as wildcards.
class FilterExpression {
 public:
  struct Node;
  using FieldLookup = std::function<const Value*(std::string_view name)>;

  /// nullopt (and *error) for criteria that cannot be read or name no known field.
  static std::optional<FilterExpression> Parse(std::string_view criteria, std::string* error = nullptr);
  bool Matches(const FieldLookup& lookup) const;
  /// The field names that the criteria compare, in order.
  std::vector<std::string> FieldNames() const;

  /// The text of a value as a filter writes it: 'text' with quotes doubled.
  static std::string QuoteValue(std::string_view text);

 private:
  std::shared_ptr<const Node> root_;
};

}  // namespace platform::ado
