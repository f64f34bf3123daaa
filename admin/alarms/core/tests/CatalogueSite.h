// A temporary site with a configuration database made as the installer makes it (the
// shipped catalogue included), its connection open and the change stamp set to a known
// old value.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "config/ConfigDatabaseFile.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace vardel::catalogue_testing {

inline constexpr std::string_view kOldStamp = "2008-8-24-21-5-9";

class CatalogueSite : public ::testing::Test {
 protected:
  CatalogueSite() { Open(db, "config.mdb"); }

  void Open(platform::ado::Connection& connection, const std::string& file) {
    const std::filesystem::path path = site.root() / file;
    std::string error;
    ASSERT_TRUE(CreateConfigDatabase(path, &error)) << error;
    ASSERT_EQ(connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() + ";"), 0);
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "LastDBUpdate", kOldStamp);
  }

  std::string Stamp() { return platform::RegGetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "LastDBUpdate"); }
  bool Stamped() { return Stamp() != kOldStamp; }
  void ResetStamp() { platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, kSettingsKey, "LastDBUpdate", kOldStamp); }

  void Sql(std::string_view statement, std::span<const platform::ado::Value> params = {}) {
    ASSERT_EQ(db.Execute(statement, params), 0) << statement << ": " << db.LastError().description;
  }
  /// The first column of the first row of a query (an empty text when none).
  std::string One(std::string_view query, std::span<const platform::ado::Value> params = {},
                  platform::ado::Connection* connection = nullptr) {
    platform::ado::Recordset rs;
    if (rs.Open(query, connection ? *connection : db, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly,
                params) != 0 || rs.IsEOF())
      return {};
    return rs.Field(rs.FieldName(0)).Text();
  }
  long Count(std::string_view query, std::span<const platform::ado::Value> params = {}) {
    return std::stol(One("SELECT COUNT(*) AS N FROM " + std::string(query), params));
  }

  testing_support::TempSite site;
  platform::ado::Connection db;
  Reghack registry;
};

}  // namespace vardel::catalogue_testing
