// A saved rapid configuration chosen as a wizard's template: what each page takes from
// it in advance, depending on the domain and the logs chosen at step 1, and that a
// missing template or none at all chooses nothing.
#include "admin/wizards/core/WizardTemplate.h"

#include <gtest/gtest.h>

#include "admin/core/modMain.h"
#include "admin/rapid/core/RapidTemplate.h"
#include "admin/wizards/core/modWizard.h"
#include "tests/support/CaseName.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

// One parameterised case: the step 1 choices given to StoreDomainAndLogs, and the computers,
// bundle numbers and notifications that the template getters must return for them.
struct TemplateCase {
  const char* what;
  const char* templateName;  // nullptr: no template chosen at step 1
  const char* domain;        // WizardDomain
  std::array<bool, 6> logs;  // the boxes of step 1, Application first
  std::vector<std::string> computers;
  std::vector<std::int32_t> bundles;
  std::vector<std::string> notifications;
};

// Lets gtest name a failing case by its description instead of dumping its bytes.
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.what; }

class WizardTemplateTest : public ::testing::TestWithParam<TemplateCase> {
 protected:
  WizardTemplateTest() {
    // Points the program folder into the temporary site, so RapidTemplatePath puts both saved
    // configurations there.
    SetProgramFolder(site_.root() / "admin");
    RapidTemplate branch;
    branch.domainName = "CORP";
    branch.securityBundleId = 12;
    branch.otherBundleId = 13;
    branch.computers = {"SRV1", "filesrv"};
    branch.logs = {true, false, true, false, false, false};
    // Saved with a case-only duplicate; the getters return the three names as saved.
    branch.notifications = {"Ops", "ops", "Pager"};
    branch.securityAlarms = {49};
    EXPECT_TRUE(WriteRapidTemplate(RapidTemplatePath("Branch"), branch));
    // A configuration saved before its run filled any bundle.
    RapidTemplate fresh;
    fresh.domainName = "CUSTOM: LAB";
    fresh.computers = {"LABPC"};
    EXPECT_TRUE(WriteRapidTemplate(RapidTemplatePath("Fresh"), fresh));
  }

  testing_support::TempSite site_;
};

TEST_P(WizardTemplateTest, PreselectsWhatTheTemplateHoldsForTheStepOneChoices) {
  const TemplateCase& c = GetParam();
  SCOPED_TRACE(c.what);
  ResetWizardState();
  const std::optional<std::string> path =
      c.templateName ? std::optional(RapidTemplatePath(c.templateName).string()) : std::nullopt;
  ASSERT_EQ(StoreDomainAndLogs(c.logs, c.domain, path), std::nullopt);
  EXPECT_EQ(TemplateComputers(), c.computers);
  EXPECT_EQ(TemplateBundles(), c.bundles);
  EXPECT_EQ(TemplateNotifications(), c.notifications);
}

const std::vector<std::string> kNone;
const std::vector<std::string> kBranchNotifications = {"Ops", "ops", "Pager"};

// A six-element logs array filled from three values leaves the rest false. Traces: Application and
// Security give {12, 13}; Security alone gives 12; System alone, or the sixth log alone, gives the
// other bundle 13. "CUSTOM: Lab" matches the saved "CUSTOM: LAB" regardless of case, so LABPC is
// included, but Fresh saved no bundle numbers and no notifications.
INSTANTIATE_TEST_SUITE_P(
    Cases, WizardTemplateTest,
    ::testing::Values(
        TemplateCase{"no template chosen", nullptr, "CORP", {true, false, true}, {}, {}, {}},
        TemplateCase{"application and security: both bundles",
                     "Branch", "CORP", {true, false, true}, {"SRV1", "filesrv"}, {12, 13}, kBranchNotifications},
        TemplateCase{"security only: the security bundle alone",
                     "Branch", "CORP", {false, false, true}, {"SRV1", "filesrv"}, {12}, kBranchNotifications},
        TemplateCase{"system only: the other bundle alone",
                     "Branch", "CORP", {false, true, false}, {"SRV1", "filesrv"}, {13}, kBranchNotifications},
        TemplateCase{"the domain's letter case does not matter",
                     "Branch", "corp", {false, false, false, false, false, true}, {"SRV1", "filesrv"}, {13},
                     kBranchNotifications},
        TemplateCase{"another domain: no computers, the rest as saved",
                     "Branch", "OTHER", {true, false, true}, {}, {12, 13}, kBranchNotifications},
        TemplateCase{"no bundle numbers saved: none preloaded",
                     "Fresh", "CUSTOM: Lab", {true, false, true}, {"LABPC"}, {}, {}},
        TemplateCase{"the file has gone since step 1: nothing",
                     "Removed", "CORP", {true, false, true}, {}, {}, {}}),
    [](const auto& info) { return testing_support::CaseName(info.param.what); });

}  // namespace
}  // namespace vardel
