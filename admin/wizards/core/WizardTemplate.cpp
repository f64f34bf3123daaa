// Template choices of the batch wizards, read through the rapid configuration's own
// template reader so that both programs agree on the file.
#include "admin/wizards/core/WizardTemplate.h"

#include <optional>

#include "admin/core/modMain.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/wizards/core/modWizard.h"
#include "platform/core/Text.h"

namespace vardel {
namespace {

std::optional<RapidTemplate> ChosenTemplate() {
  // With no path, nothing is read. Otherwise each call reads the file anew, so every page sees
  // what the file holds when that page is filled.
  if (WizardTemplatePath.empty()) return std::nullopt;
  return ReadRapidTemplate(WizardTemplatePath);
}

}  // namespace

std::vector<std::string> TemplateComputers() {
  const std::optional<RapidTemplate> choices = ChosenTemplate();
  // A template for another domain chooses no computers. Its names could not be rows of this
  // domain's list.
  if (!choices || !platform::EqualsNoCase(choices->domainName, WizardDomain)) return {};
  return choices->computers;
}

std::vector<std::int32_t> TemplateBundles() {
  const std::optional<RapidTemplate> choices = ChosenTemplate();
  if (!choices) return {};
  std::vector<std::int32_t> bundles;
  // Entry 3 of WizardLogTypeChosen is the flag the security bundle depends on. With that type and
  // Application chosen, and both numbers nonzero, the result is {security, other}.
  const bool security = WizardLogTypeChosen[3];
  const bool other = WizardLogTypeChosen[1] || WizardLogTypeChosen[2] || WizardLogTypeChosen[4] ||
                     WizardLogTypeChosen[5] || WizardLogTypeChosen[6];
  if (security && choices->securityBundleId != 0) bundles.push_back(choices->securityBundleId);
  if (other && choices->otherBundleId != 0) bundles.push_back(choices->otherBundleId);
  return bundles;
}

std::vector<std::string> TemplateNotifications() {
  const std::optional<RapidTemplate> choices = ChosenTemplate();
  if (!choices) return {};
  return choices->notifications;
}

}  // namespace vardel
