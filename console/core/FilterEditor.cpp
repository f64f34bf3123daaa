// The suppression filter editor's rules.
#include "console/core/FilterEditor.h"

#include <QString>

namespace vardel {

namespace {

// The editor's boxes hold Qt text: lengths and letter case are counted as they count.
QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr char kNameMissing[] = "You must enter a name for this suppression filter before you can save it.";

}  // namespace

SuppressionFilter QuickAddFilter(const CurrentMessage& message) {
  SuppressionFilter filter;
  filter.EventID = message.EventID;
  filter.Source = message.Source;
  QString source = Q(message.Source);
  // Sources of 23 characters or more are cut to 22, counted as Qt counts them; a 22-character
  // source is kept whole.
  if (source.size() >= 23) source.truncate(22);
  filter.FilterName = (source + "_" + QString::number(message.EventID)).toStdString();
  // The first three letters of the type, uppercased, choose one bit: INF 1, WAR 2, ERR 4, FAI 8,
  // SUC 16; any other type sets no bit.
  const QString prefix = Q(message.TypeOfEvent).left(3).toUpper();
  const char* prefixes[] = {"INF", "WAR", "ERR", "FAI", "SUC"};
  for (std::size_t i = 0; i < 5; ++i)
    if (prefix == QLatin1String(prefixes[i])) filter.TypeMask |= 1 << i;
  return filter;
}

// Checks run in a fixed order, so an empty name is refused before a duplicate and a duplicate
// before an overlong name; the duplicate and length checks use the name untrimmed, and the event
// ID is looked at only once the name passes.
std::optional<FilterEntryRefusal> CheckFilterEntry(std::string_view name, const std::vector<std::string>& otherNames,
                                                   std::string_view eventId) {
  const QString typed = Q(name);
  if (typed.isEmpty()) return FilterEntryRefusal{kNameMissing, FilterEntryFocus::Name};
  for (const std::string& other : otherNames)
    if (QString::compare(Q(other), typed, Qt::CaseInsensitive) == 0)
      return FilterEntryRefusal{"The filter name you have chosen (" + std::string(name) +
                                    ") is already in use.  Please enter a different filter name and try again.",
                                FilterEntryFocus::Name};
  if (typed.size() > 30) return FilterEntryRefusal{"A filter name must be 30 characters or less!", FilterEntryFocus::None};
  // A blank name would be stored as a free slot and the filter lost at the next load.
  if (typed.trimmed().isEmpty()) return FilterEntryRefusal{kNameMissing, FilterEntryFocus::Name};
  if (!FilterEventIdOf(eventId))
    return FilterEntryRefusal{"The Event ID must be a whole number, or left empty for any event ID.",
                              FilterEntryFocus::EventID};
  return std::nullopt;
}

// The text is trimmed and read as a decimal int, a sign allowed: " 4625 " gives 4625, "12a" or a
// number beyond int range gives nullopt, and a typed -1 means any just as a blank box does.
std::optional<std::int32_t> FilterEventIdOf(std::string_view typed) {
  const QString text = Q(typed).trimmed();
  if (text.isEmpty()) return -1;
  bool numeric = false;
  const int id = text.toInt(&numeric);
  if (!numeric) return std::nullopt;
  return id;
}

}  // namespace vardel
