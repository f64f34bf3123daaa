// Custom message templates: the placeholders %0 to %9, their preview forms, and saving
// and deleting templates together with the notifications bound to them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "admin/notifications/core/NotificationRows.h"
#include "config/Reghack.h"
#include "platform/ado/Connection.h"

namespace vardel {

/// The entries of the placeholder list; entry i inserts %i.
inline constexpr std::array<std::string_view, 10> kPlaceholderEntries = {
    "%0 - Alarm Name",
    "%1 - Log Type (e.g Security, System, etc.)",
    "%2 - Type Of Event (e.g. Error, Warning, etc.)",
    "%3 - Date and Time",
    "%4 - Source",
    "%5 - Category",
    "%6 - Event ID",
    "%7 - User",
    "%8 - Computer",
    "%9 - Description"};
/// The preview form of placeholder %i.
inline constexpr std::array<std::string_view, 10> kPlaceholderPreviews = {
    "[Alarm Name]", "[Log Type]", "[Event Type]", "[Date/Time]", "[Source]",
    "[Category]",   "[Event ID]", "[User]",       "[Computer]",  "[Description]"};

/// The text with %1 to %9 replaced in that order by their preview forms, then %0.
std::string BracketPlaceholders(std::string_view text);

/// The text with "%<n>" put in at caret (clamped to the text); the caret after it.
struct Insertion {
  std::string text;
  int caret = 0;
};
Insertion InsertPlaceholder(std::string_view text, int caret, int placeholder);

/// One template row.
struct MessageTemplate {
  std::string name;
  std::string subject;
  std::string body;
};

/// All templates by name, ascending.
std::vector<MessageTemplate> ListTemplates(platform::ado::Connection& connection);

/// The first refusal of the fields in the order the dialog checks them; empty when the
/// template may be saved.
std::string TemplateProblem(const MessageTemplate& fields);

/// Writes the template (editedName empty: a new one) and the change stamp. A rename
/// moves the notifications bound to the old name over to the new one in the same
/// transaction. message holds the error report when nothing was written.
RowChange SaveTemplate(platform::ado::Connection& connection, Reghack& registry, std::string_view editedName,
                       const MessageTemplate& fields);

/// Whether any notification is bound to the template.
bool TemplateInUse(platform::ado::Connection& connection, std::string_view name);
/// Deletes the template and writes the change stamp.
RowChange DeleteTemplate(platform::ado::Connection& connection, Reghack& registry, std::string_view name);

}  // namespace vardel
