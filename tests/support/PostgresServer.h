// A PostgreSQL cluster of its own on a free loopback port, started by the tests that
// need an ODBC database peer.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/FreePort.h"
#include "tests/support/TempSite.h"

namespace testing_support {

/// The programs of the newest PostgreSQL installed ("/usr/lib/postgresql/<version>/bin/"),
/// empty when there is none.
inline std::string PostgresPrograms() {
  std::error_code error;
  int newest = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    const std::string version = entry.path().filename().string();
    if (version.empty() || !std::all_of(version.begin(), version.end(), ::isdigit)) continue;
    if (access((entry.path() / "bin" / "initdb").c_str(), X_OK) != 0) continue;
    newest = std::max(newest, std::stoi(version));
  }
  return newest < 0 ? std::string() : "/usr/lib/postgresql/" + std::to_string(newest) + "/bin/";
}

/// Runs for as long as the object lives. installed() is false when no PostgreSQL is
/// installed (a reason to skip); running() is false when the cluster did not start, which
/// on a machine that has the server is a fault of its set-up (Log() tells why).
class PostgresServer {
 public:
  PostgresServer() {
    const std::string bin = PostgresPrograms();
    if (bin.empty()) return;
    installed_ = true;
    folder_ = MakeTempFolder("vardel-pg-");
    port_ = FreePort(SOCK_STREAM);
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
  bool installed() const { return installed_; }
  bool running() const { return running_; }
  /// The server's own log, for a start that failed.
  std::string Log() const {
    std::ifstream in(folder_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string ConnectionString() const {
    return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";Database=postgres;Uid=postgres;Pwd=NotReallyNeeded;";
  }

 private:
  static int Run(const std::string& command) { return std::system(command.c_str()); }
  std::filesystem::path folder_;
  std::string as_, bin_;
  int port_ = 0;
  bool installed_ = false;
  bool running_ = false;
};

}  // namespace testing_support
