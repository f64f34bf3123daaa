// Two processes on one configuration database: the service walks RegisteredServers
// with a dynamic cursor and deletes marked rows while the configuration program
// registers and marks rows. Nothing may be lost; locked moments come back as the error
// the callers retry on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "config/ConfigDatabaseFile.h"
#include "config/modConfigDatabase.h"
#include "tests/support/TempSite.h"

namespace vardel {
namespace {

using namespace platform::ado;
using namespace std::chrono_literals;

constexpr int kRows = 40;

std::string Name(int i) { return (i % 10 == 3 ? "O'HARA" : "SRV") + std::to_string(i) + "1"; }

bool Report(const Error& error) {
  std::fprintf(stderr, "service pass stopped: %d %s\n", error.number, error.description.c_str());
  return false;
}

// The service's pass: delete marked rows (a locked delete is retried after 200 ms, up
// to 51 times), set the job flag on the others. Returns false on an error the service
// would stop for; onLocked hears of every locked error.
bool ServicePass(Connection& db, const std::function<void()>& onLocked) {
  Recordset walk;
  if (walk.Open("SELECT * FROM RegisteredServers", db, adOpenDynamic, adLockOptimistic) != S_OK)
    return Report(walk.LastError());
  while (!walk.IsEOF()) {
    if (walk.Field("DeleteMe").Boolean()) {
      for (int attempt = 0; attempt <= 50; ++attempt) {
        HRESULT hr = walk.Delete();
        if (hr == S_OK || hr == DB_E_DELETEDROW) break;
        if (!IsLockedError(walk.LastError())) return Report(walk.LastError());
        onLocked();
        std::this_thread::sleep_for(200ms);
      }
    } else if (walk.Field("CurrentStatus").Integer() == 0) {
      if (walk.SetField("CurrentStatus", Value(1)) != S_OK) return Report(walk.LastError());
    }
    HRESULT hr;
    for (int attempt = 0; (hr = walk.MoveNext()) != S_OK && attempt <= 50; ++attempt) {
      if (hr == DB_E_DELETEDROW) {
        walk.CancelUpdate();
        continue;
      }
      if (!IsLockedError(walk.LastError())) return Report(walk.LastError());
      onLocked();
      std::this_thread::sleep_for(200ms);
    }
    if (hr != S_OK) return Report(walk.LastError());
  }
  return true;
}

TEST(ConfigConcurrencyTest, ServiceWalkAndConfigurationProgramLoseNothing) {
  testing_support::TempSite site;
  auto path = site.root() / "config.mdb";
  ASSERT_TRUE(CreateConfigDatabase(path));
  const std::string jet = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string() + ";";
  ASSERT_EQ(Connection().Open(jet), S_OK);

  int toService[2], fromService[2];
  ASSERT_EQ(pipe(toService), 0);
  ASSERT_EQ(pipe(fromService), 0);
  pid_t service = fork();
  ASSERT_GE(service, 0);
  if (service == 0) {
    Connection db;
    db.SetBusyTimeout(20);
    bool ok = db.Open(jet) == S_OK, reportedLock = false, done = false;
    auto onLocked = [&] {
      if (reportedLock) return;
      char l = 'L';
      reportedLock = write(fromService[1], &l, 1) == 1;
    };
    char go = 0;
    ok = ok && read(toService[0], &go, 1) == 1;
    fcntl(toService[0], F_SETFL, O_NONBLOCK);
    while (ok) {
      ok = ServicePass(db, onLocked);
      if (done) break;  // one whole pass after the writer finished
      char signal = 0;
      if (read(toService[0], &signal, 1) == 1 && signal == 'D') done = true;
      std::this_thread::sleep_for(5ms);
    }
    char result = ok && reportedLock ? 'K' : 'F';
    (void)!write(fromService[1], &result, 1);
    _exit(ok ? 0 : 1);
  }

  Connection admin;
  ASSERT_EQ(admin.Open(jet), S_OK);
  admin.cursorLocation = adUseClient;
  // Hold the database while a marked row waits for the service, so that its delete meets
  // the lock and has to be retried.
  ASSERT_EQ(admin.Execute("INSERT INTO RegisteredServers VALUES ('LOCKED1', 'CORP', 'LOCKED', 1, 0, True, 0, 0)"), S_OK);
  ASSERT_EQ(admin.BeginTrans(), S_OK);
  ASSERT_EQ(admin.Execute("INSERT INTO SyslogDevices VALUES ('Holder', '10.0.0.9')"), S_OK);
  char go = 'G';
  ASSERT_EQ(write(toService[1], &go, 1), 1);
  char lockSeen = 0;
  ASSERT_EQ(read(fromService[0], &lockSeen, 1), 1);
  ASSERT_EQ(lockSeen, 'L');
  ASSERT_EQ(admin.CommitTrans(), S_OK);

  // Register logs and mark every other one for deletion, retrying a locked mark after
  // 100 ms as the delete command does.
  auto run = [&](const std::string& sql, std::span<const Value> values) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (admin.Execute(sql, values) == S_OK) return true;
      if (!IsLockedError(admin.LastError())) return false;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  for (int i = 0; i < kRows; ++i) {
    const Value row[] = {Value(Name(i)), Value("CORP"), Value(Name(i).substr(0, Name(i).size() - 1))};
    ASSERT_TRUE(run("INSERT INTO RegisteredServers VALUES (?, ?, ?, 1, 0, False, 0, 0)", row)) << admin.LastError().description;
    if (i % 2 == 0) {
      const Value key[] = {Value(Name(i)), Value("CORP")};
      ASSERT_TRUE(run("UPDATE RegisteredServers SET DeleteMe = True WHERE IDName = ? AND [Domain] = ?", key));
    }
  }
  char done = 'D';
  ASSERT_EQ(write(toService[1], &done, 1), 1);
  char result = 0;
  ASSERT_EQ(read(fromService[0], &result, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(service, &status, 0), service);
  EXPECT_EQ(result, 'K');
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  Recordset rows;
  ASSERT_EQ(rows.Open("SELECT * FROM RegisteredServers", admin), S_OK);
  std::set<std::string> left;
  for (; !rows.IsEOF(); (void)rows.MoveNext()) {
    left.insert(rows.Field("IDName").Text());
    EXPECT_FALSE(rows.Field("DeleteMe").Boolean()) << rows.Field("IDName").Text();
    EXPECT_EQ(rows.Field("CurrentStatus").Integer(), 1) << rows.Field("IDName").Text();
  }
  std::set<std::string> expected{"_TEMPLATE1", "_TEMPLATE2", "_TEMPLATE3"};
  for (int i = 1; i < kRows; i += 2) expected.insert(Name(i));
  EXPECT_EQ(left, expected);
  for (int fd : {toService[0], toService[1], fromService[0], fromService[1]}) close(fd);
}

}  // namespace
}  // namespace vardel
