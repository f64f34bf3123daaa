// What a rapid configuration chosen as a template at the first step of the add or edit
// wizard chooses in advance on the later pages: read from WizardTemplatePath each time a
// page is filled, so a missing or unreadable file simply chooses nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardel {

/// The computers the edit wizard's computer page includes in advance: the template's,
/// in its order, when its domain is WizardDomain (letter case ignored); none otherwise
/// or when no template is chosen. The page matches them to its rows ignoring case.
std::vector<std::string> TemplateComputers();

/// The bundle numbers the alarm page of step 4 preloads: the template's security bundle
/// when the Security log is chosen, then its other bundle when any other log is. A
/// number the file lacks (read as 0) is left out.
std::vector<std::int32_t> TemplateBundles();

/// The notification names the notification page associates in advance, in the file's
/// order; a name listed twice stays twice. The page matches them ignoring case.
std::vector<std::string> TemplateNotifications();

}  // namespace vardel
