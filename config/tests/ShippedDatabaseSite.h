// A temporary site holding the shipped configuration database, opened as the
// configuration program opens it, with the settings and statistics keys in place.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>

#include "config/ConfigDatabaseFile.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/support/TempSite.h"

namespace vardel {

// Fixture for tests that run against a fresh copy of the shipped configuration database. SetUp
// creates the file in the site's root and opens it with a client-side cursor. It also creates the
// statistics key, because Reghack loses writes into a missing key. Run and Count report the SQL
// and the driver's error text when a call fails.
class ShippedDatabaseSite : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto path = site_.root() / "config.mdb";
    ASSERT_TRUE(CreateConfigDatabase(path));
    db_.cursorLocation = platform::ado::adUseClient;
    ASSERT_EQ(db_.Open("Provider=Microsoft.Jet.OLEDB.3.51;Data Source=" + path.string() + ";"), platform::ado::S_OK);
    ASSERT_EQ(registry_.CreateNewKey(kStatisticsKey, platform::HKEY_LOCAL_MACHINE), 1);
  }

  void Run(const std::string& sql, std::initializer_list<platform::ado::Value> params = {}) {
    EXPECT_EQ(db_.Execute(sql, std::span(params.begin(), params.size())), platform::ado::S_OK)
        << sql << "\n" << db_.LastError().description;
  }

  long Count(const std::string& sql, std::initializer_list<platform::ado::Value> params = {}) {
    platform::ado::Recordset rs;
    EXPECT_EQ(rs.Open(sql, db_, platform::ado::adOpenForwardOnly, platform::ado::adLockReadOnly,
                      std::span(params.begin(), params.size())),
              platform::ado::S_OK)
        << sql << "\n" << rs.LastError().description;
    return rs.RecordCount();
  }

  /// A watched log row as the registering dialogs insert it.
  void Register(const std::string& idName, const std::string& domain, const std::string& computer, int logType) {
    // The four given columns are followed by four zeros.
    Run("INSERT INTO RegisteredServers VALUES (?, ?, ?, ?, 0, 0, 0, 0)", {idName, domain, computer, logType});
  }

  void SetStatistic(const std::string& name, const RegValue& value, long type) {
    registry_.SetKeyValue(kStatisticsKey, name, value, type);
  }

  // Members are destroyed in reverse order, so the site outlives the connection and the registry
  // wrapper that use it.
  testing_support::TempSite site_;
  platform::ado::Connection db_;
  Reghack registry_;
};

}  // namespace vardel
