// A PostgreSQL cluster of its own on a free loopback port, started by the tests that
// need an ODBC database peer.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "messaging/tests/TestServers.h"
#include "tests/support/TempSite.h"

namespace notifier_test {

/// Runs for as long as the object lives; running() is false when PostgreSQL is not
/// installed or the cluster did not start.
class PostgresServer {
 public:
  PostgresServer() {
    const std::string bin = "/usr/lib/postgresql/15/bin/";
    if (access((bin + "initdb").c_str(), X_OK) != 0) return;
    folder_ = testing_support::MakeTempFolder("vardel-pg-");
    port_ = messaging_test::UnusedPort();
    const bool root = geteuid() == 0;
    if (root && Run("chown postgres " + folder_.string()) != 0) return;
    const std::string as = root ? "runuser -u postgres -- " : "";
    if (Run(as + bin + "initdb -A trust -U postgres -D " + folder_.string() + "/data >/dev/null 2>&1") != 0) return;
    if (Run(as + bin + "pg_ctl -w -D " + folder_.string() + "/data -l " + folder_.string() + "/log -o \"-p " +
            std::to_string(port_) + " -k " + folder_.string() +
            " -c listen_addresses=127.0.0.1\" start >/dev/null 2>&1") != 0)
      return;
    as_ = as;
    bin_ = bin;
    running_ = true;
  }
  ~PostgresServer() {
    if (running_) Run(as_ + bin_ + "pg_ctl -w -m immediate -D " + folder_.string() + "/data stop >/dev/null 2>&1");
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  bool running() const { return running_; }
  std::string ConnectionString() const {
    return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";Database=postgres;Uid=postgres;Pwd=NotReallyNeeded;";
  }

 private:
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  std::filesystem::path folder_;
  std::string as_, bin_;
  int port_ = 0;
  bool running_ = false;
};

}  // namespace notifier_test
