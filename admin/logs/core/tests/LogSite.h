// A site installed by the real vardel-install with a Windows Server 2003 computer
// (OLDSRV, classic logs) and a Windows Server 2019 computer (NEWSRV, Vista-format logs),
// and the network-administration control and the Vista reader created on it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "tests/support/RunAndWait.h"
#include "tests/support/SampleLogs.h"
#include "tests/support/TempSite.h"

namespace vardel {

class LogSite : public ::testing::Test {
 protected:
  static inline const std::string kBin = std::string(VARDEL_BINARY_DIR) + "/bin";

  static int Run(const std::vector<std::string>& argv) { return testing_support::RunAndWait(argv); }

  int Site(std::vector<std::string> words) const {
    words.insert(words.begin(), {kBin + "/vardel-site", "--site", site_.root().string()});
    return Run(words);
  }

  void SetUp() override {
    ASSERT_EQ(Run({kBin + "/vardel-install", "--site", site_.root().string(), "--domain", "CORP"}), 0);
    ASSERT_EQ(Site({"computer", "add", "OLDSRV", "--version", "5.2", "--product", "Windows Server 2003", "--domain",
                    "CORP", "--address", "127.0.0.2"}),
              0);
    ASSERT_EQ(Site({"computer", "add", "NEWSRV", "--version", "10.0", "--product", "Windows Server 2019", "--domain",
                    "CORP", "--address", "127.0.0.3"}),
              0);
    ASSERT_TRUE(platform::SUCCEEDED(platform::CreateObject("VBNETAPILib.VBNetAPI", &netApi_)));
    ASSERT_TRUE(platform::SUCCEEDED(platform::CreateObject("VardelChannels.WinEVTReader", &channelReader_)));
  }

  void WriteRecord(const std::string& computer, const std::string& log) const {
    ASSERT_EQ(Site({"log", "write", computer, log, "--source", "Vardel Test", "--type", "4", "--event-id", "1", "x"}),
              0);
  }

  /// Copies a sample log into a computer's logs; false when the samples are not there.
  bool CopySample(const std::string& sample, const std::string& computer, const std::string& file) const {
    return testing_support::CopySampleLog(site_.root(), sample, computer, file);
  }

  testing_support::TempSite site_;
  platform::ComPtr<platform::IDispatch> netApi_;
  platform::ComPtr<platform::IDispatch> channelReader_;
};

}  // namespace vardel
