// A temporary site with the shipped configuration database open and the settings key
// present, for the notification editors' rules.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "config/ConfigDatabaseFile.h"
#include "config/Reghack.h"
#include "config/Settings.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

namespace notifications_test {

// Each instance owns its own temporary site, configuration database and open connection. Tests
// build one per case, and the registry helper reads the same settings key that SetText and
// SetNumber write.
class CoreSite {
 public:
  // Creates the database, records its path under ConfigMDBPath and only then opens it. Any failure
  // throws, so a test never runs against a half-made site.
  CoreSite() {
    std::string error;
    database_ = site_.root() / "config.mdb";
    if (!vardel::CreateConfigDatabase(database_, &error)) throw std::runtime_error(error);
    SetText("ConfigMDBPath", database_.string());
    if (connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + database_.string() + ";") !=
        platform::ado::S_OK)
      throw std::runtime_error(connection.LastError().description);
  }
  const std::filesystem::path& root() const { return site_.root(); }
  void SetText(const std::string& name, const std::string& value) const {
    platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
  }
  /// A computer of the site at address (its pop-up messenger slot is reachable there).
  void AddComputer(const std::string& name, const std::string& address = "127.0.0.1") const {
    // Writes the computer's host.ini with an Address line. The address defaults to the loopback
    // address.
    std::ofstream(site_.AddComputer(name) / "host.ini") << "[Host]\nAddress=" << address << "\n";
  }
  void SetNumber(const std::string& name, std::uint32_t value) const {
    platform::RegSetDword("", platform::HKEY_LOCAL_MACHINE, vardel::kSettingsKey, name, value);
  }
  // Reads through the same Reghack the code under test uses. DeNullString turns the stored value
  // into the text the tests compare.
  std::string Setting(const std::string& name) {
    return vardel::Reghack::DeNullString(registry.GetKeyValue(vardel::kSettingsKey, name));
  }
  /// The first column of every row the query gives, as text.
  std::vector<std::string> Column(const std::string& sql) {
    // If the query fails, the result is one element holding the error in angle brackets, so a
    // comparison fails and shows the error. The loop also stops at the first failing MoveNext.
    std::vector<std::string> values;
    platform::ado::Recordset rs;
    if (rs.Open(sql, connection) != platform::ado::S_OK) return {"<" + rs.LastError().description + ">"};
    while (!rs.IsEOF()) {
      values.push_back(rs.Field(rs.FieldName(0)).Text());
      if (rs.MoveNext() != platform::ado::S_OK) break;
    }
    return values;
  }
  // Throws on failure, so a set-up statement that did not run stops the test at once.
  void Run(const std::string& sql) {
    if (connection.Execute(sql) != platform::ado::S_OK) throw std::runtime_error(connection.LastError().description);
  }

  // The connection and registry are public so that tests can pass them straight to the functions
  // under test.
  platform::ado::Connection connection;
  vardel::Reghack registry;

 private:
  testing_support::TempSite site_{"VARDELHOST"};
  std::filesystem::path database_;
};

}  // namespace notifications_test
