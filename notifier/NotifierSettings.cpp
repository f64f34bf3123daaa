#include "notifier/NotifierSettings.h"

#include <cctype>
#include <cstdlib>

#include "config/Settings.h"

namespace vardel {
namespace {

// The lenient number test: blanks around it, a sign and a decimal point pass.
bool IsNumeric(std::string_view text) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  skipBlanks();
  return digits && i == text.size();
}

}  // namespace

bool IsDottedIPAddress(std::string_view text) {
  for (int part = 0; part < 3; ++part) {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || !IsNumeric(text.substr(0, dot))) return false;
    text.remove_prefix(dot + 1);
  }
  return IsNumeric(text) && text.size() < 4;
}

NotifierSettings LoadNotifierSettings(Reghack& registry) {
  Settings settings(registry);
  auto number = [&](std::string_view name) { return settings.NotifierNumber(name); };
  auto flag = [&](std::string_view name) { return settings.Flag(name, FlagRule::OnWhenOne); };

  NotifierSettings s;
  s.ConfigMDBPath = settings.Text("ConfigMDBPath");
  s.DataModemIndex = number("DataModemIndex");
  s.ModemDisconnect = number("ModemDisconnect");
  s.NotifySenderEmail = settings.Text("NotifySenderEmail");
  s.SMTPServer = settings.Text("SMTPServer");
  s.SMTPPort = number("SMTPPort");
  s.CPURestFactor = number("CPURestFactor");
  s.DisableMailslots = flag("DisableMailslots");
  s.SMTPServerIsAddress = IsDottedIPAddress(s.SMTPServer);
  OperationHoursValues values{};
  for (int k = 1; k <= kOperationHoursValues; ++k) values[k - 1] = number(OperationHoursValueName(k));
  s.OperationHours = DecodeOperationHours(number("UseOperationHours"), values);
  s.Flood.UseFloodControl = flag("UseFloodControl");
  s.Flood.AlarmFloodLimit = number("AlarmFloodLimit");
  s.Flood.AlarmFloodWindow = number("AlarmFloodWindow");
  s.Flood.FloodExpiration = number("FloodExpiration");
  s.Flood.FloodControlMask = number("FloodControlMask");
  s.UseRFC3164 = flag("UseRFC3164");
  return s;
}

}  // namespace vardel
