/*
 * Builds the engine's settings from the registry in a single pass. Texts come straight from
 * Settings, numbers come through its notifier reader and flags count as on only at 1. Two fields
 * are worked out from values read earlier instead of being read themselves.
 */
#include "notifier/NotifierSettings.h"

#include "config/Settings.h"
#include "messaging/QuillpostLibrary.h"

namespace vardel {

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
  // This must come after SMTPServer is read, because the flag is computed from that text: it is
  // true only when the server is written as a dotted address.
  s.SMTPServerIsAddress = IsDottedIPAddress(s.SMTPServer);
  OperationHoursValues values{};
  // Registry names are numbered from 1 but stored from index 0, so k = 1 fills values[0]. Every
  // value is read even when UseOperationHours is 0, and DecodeOperationHours decides what they
  // mean.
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
