// The wizards' shared state through their pages' Next: what each step stores, what a
// page shown again finds to restore, refusals that keep the earlier choice, the reset at
// a wizard's start, and the page table that the four wizards walk.
#include "admin/wizards/core/modWizard.h"

#include <gtest/gtest.h>

#include "admin/core/modMain.h"
#include "config/tests/ShippedDatabaseSite.h"

namespace vardel {
namespace {

// Walks a wizard's Next chain from its first page; the names in order.
std::vector<std::string> Chain(std::string_view first) {
  std::vector<std::string> names;
  for (const WizardPageInfo* page = FindWizardPage(first); page; page = FindWizardPage(page->next)) {
    names.emplace_back(page->name);
    if (page->next.empty()) break;
  }
  return names;
}

TEST(WizardPages, EachWizardLeadsFromItsFirstPageToItsResultsAndBackOnlyBeforeIt) {
  EXPECT_EQ(WizardPages().size(), 19u);
  EXPECT_EQ(Chain("frmBatchLogAdd1").size(), 6u);
  EXPECT_EQ(Chain("frmBatchLogEdit1").size(), 6u);
  EXPECT_EQ(Chain("frmBatchSettings1").size(), 4u);
  EXPECT_EQ(Chain("frmBatchAudit1").size(), 3u);
  for (const WizardPageInfo& page : WizardPages()) {
    if (!page.next.empty()) {
      const WizardPageInfo* next = FindWizardPage(page.next);
      ASSERT_NE(next, nullptr) << page.name;
      // Back from a following page that is not a results page leads here again.
      if (!next->next.empty()) {
        EXPECT_EQ(next->back, page.name);
      }
    } else {
      EXPECT_TRUE(page.back.empty()) << page.name << ": a results page has no way back";
    }
  }
  EXPECT_EQ(FindWizardPage("frmBatchLogAdd2")->help, 600);
  EXPECT_EQ(FindWizardPage("frmBatchAudit2")->caption, "Unify Audit Policies (Step 2)");
  EXPECT_EQ(FindWizardPage("nothing"), nullptr);
}

TEST(WizardState, StepOneStoresRefusesAndIsRestoredAfterBack) {
  ResetWizardState();
  // All six unchecked: refused, and the six flags are stored as unchecked.
  WizardLogTypeChosen[2] = true;
  EXPECT_EQ(StoreDomainAndLogs({}, "CORP", std::nullopt), std::string(kNoLogText));
  for (int t = 1; t <= 6; ++t) EXPECT_FALSE(WizardLogTypeChosen[static_cast<std::size_t>(t)]) << t;
  EXPECT_TRUE(WizardDomain.empty());

  EXPECT_EQ(StoreDomainAndLogs({true, false, true, false, false, false}, "custom: Lab", "/p/RapidConfigs/x.ini"),
            std::nullopt);
  EXPECT_EQ(WizardLogTypeCount, 2);
  EXPECT_TRUE(WizardLogTypeChosen[1] && WizardLogTypeChosen[3] && !WizardLogTypeChosen[2]);
  EXPECT_EQ(WizardLogTypeNames[3], "Security");
  EXPECT_EQ(WizardDomain, "custom: Lab");
  EXPECT_TRUE(WizardCustomDomain);
  EXPECT_EQ(WizardTemplatePath, "/p/RapidConfigs/x.ini");

  // Chosen again after Back: the new choice replaces the old one; an unchecked template
  // box leaves the stored path.
  EXPECT_EQ(StoreDomainAndLogs({false, true, false, false, false, false}, "CORP", std::nullopt), std::nullopt);
  EXPECT_EQ(WizardLogTypeCount, 1);
  EXPECT_FALSE(WizardLogTypeChosen[1]);
  EXPECT_FALSE(WizardCustomDomain);
  EXPECT_EQ(WizardTemplatePath, "/p/RapidConfigs/x.ini");
}

TEST(WizardState, PagesReplaceTheirCollectionsAndKeepThemWhenRefused) {
  ResetWizardState();
  EXPECT_FALSE(WizardComputers.has_value());
  EXPECT_EQ(StoreComputers(WizardComputers, {"SRV1", "srv1", "SRV2"}), std::nullopt);
  EXPECT_EQ(WizardComputers, (std::vector<std::string>{"SRV1", "SRV2"}));
  // An empty included list is refused and the stored computers stay for a later Back.
  EXPECT_EQ(StoreComputers(WizardComputers, {}), std::string(kNoComputerText));
  EXPECT_EQ(WizardComputers, (std::vector<std::string>{"SRV1", "SRV2"}));

  // Step 3 may stay empty; step 4 refuses empty and leaves its collections empty.
  EXPECT_EQ(StoreAlarmSelection(false, {}, {}), std::nullopt);
  EXPECT_EQ(WizardDenyAlarms, std::vector<std::string>{});
  EXPECT_EQ(StoreAlarmSelection(true, {}, {}), std::string(kNoAlarmText));
  EXPECT_EQ(WizardAlarms, std::vector<std::string>{});
  EXPECT_EQ(StoreAlarmSelection(true, {}, {"7"}), std::nullopt);
  EXPECT_EQ(WizardAlarmGroups, std::vector<std::string>{"7"});
  EXPECT_EQ(StoreNotifications({}), std::string(kNoNotificationText));
  EXPECT_EQ(WizardNotifications, std::vector<std::string>{});
  EXPECT_EQ(StoreNotifications({"Ops", "Ops"}), std::nullopt);
  EXPECT_EQ(WizardNotifications->size(), 2u);

  StoreLogSettings("960", 1, "30");
  EXPECT_EQ(SettingsRetentionOption, (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(SettingsRetentionDays, "30");
  StoreLogSettings("960", 2, "30");
  EXPECT_EQ(SettingsRetentionOption, (std::array<bool, 3>{false, false, true}));
  EXPECT_TRUE(SettingsRetentionDays.empty());

  std::array<std::array<bool, 2>, 9> boxes{};
  boxes[0] = {true, true};
  StoreAuditChoice(true, boxes);
  EXPECT_TRUE(AuditEnable && AuditChoiceMade);
  EXPECT_EQ(AuditOptions[0][1], 1);
  // Without a choice Next is refused and the choice stored before stays.
  EXPECT_EQ(StoreAuditChoice(std::nullopt, boxes), std::string(kNoAuditChoiceText));
  EXPECT_TRUE(AuditEnable && AuditChoiceMade);

  // The next wizard starts empty, but for the custom-domain flag and the rapid bundles.
  RapidSecurityGroupId = 9;
  WizardCustomDomain = true;
  WizardLogType = 3;
  ResetWizardState();
  for (const WizardList* list : {&WizardComputers, &WizardAlarms, &WizardAlarmGroups, &WizardNotifications,
                                 &WizardDenyAlarms, &WizardDenyAlarmGroups, &AuditComputers, &SettingsComputers})
    EXPECT_FALSE(list->has_value());
  EXPECT_EQ(WizardLogType, 0);
  EXPECT_EQ(AuditOptions[0][1], 0);
  EXPECT_TRUE(SettingsRetentionOption == (std::array<bool, 3>{}));
  EXPECT_EQ(RapidSecurityGroupId, 9);
  EXPECT_TRUE(WizardCustomDomain);
}

class EditStepOneTest : public ShippedDatabaseSite {};

TEST_F(EditStepOneTest, RefusesALogTypeWithoutRegisteredComputersOfTheDomain) {
  ResetWizardState();
  Register("SRV13", "CORP", "SRV1", 3);
  Register("SRV23", "CORP", "SRV2", 3);
  Run("UPDATE RegisteredServers SET DeleteMe = 1 WHERE IDName = 'SRV23'");
  Register("SRV11", "O'Hare", "SRV1", 1);
  EXPECT_EQ(RegisteredComputers(db_, "CORP", 3), std::vector<std::string>{"SRV1"});
  EXPECT_EQ(RegisteredComputers(db_, "O'Hare", 1), std::vector<std::string>{"SRV1"});

  EXPECT_EQ(StoreEditLogType(db_, 1, "CORP", "/t.ini"), std::string(kNoRegisteredText));
  EXPECT_EQ(WizardLogType, 1);
  EXPECT_TRUE(WizardTemplatePath.empty());
  EXPECT_EQ(StoreEditLogType(db_, 3, "CORP", std::nullopt), std::nullopt);
  EXPECT_EQ(WizardLogType, 3);
  EXPECT_TRUE(WizardLogTypeChosen[3] && !WizardLogTypeChosen[1]);
  // A domain with a quote is a domain like any other.
  EXPECT_EQ(StoreEditLogType(db_, 1, "O'Hare", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vardel
