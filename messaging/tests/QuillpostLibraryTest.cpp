/*
 * Loads the built Quillpost shared library through QuillpostLibrary and drives its eight sending
 * exports against local test servers, checking return codes and what arrives. The synchronous
 * exports return 1 on delivery, -1 for an unusable host or arguments, and 0 when a popup is
 * refused. The asynchronous exports return 1 once the job is taken; a job that later fails lands
 * in the fail queue under the InstallPath registry value, which the send test first points at a
 * temporary folder. IsDottedIPAddress is tested on its own.
 */
#include "messaging/QuillpostLibrary.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "messaging/FailQueueEntry.h"
#include "messaging/tests/TestServers.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace vardel;
namespace fs = std::filesystem;

namespace {

// The library path comes from the build directory the tests were compiled with.
const fs::path kBuiltLibrary = fs::path(VARDEL_BINARY_DIR) / "lib" / "Quillpost.so";
// The mail ends with its own terminating dot line, which the sink does not report as data.
const char* kMail = "Subject: through the library\r\n\r\nbody\r\n.\r\n";

}  // namespace

TEST(QuillpostLibraryTest, DottedAddressesByTheLenientRule) {
  const struct {
    const char* text;
    bool address;
  } cases[] = {{"10.1.2.3", true},        {"300.1.2.3", true},       {"1.2.3.4.5", true},
               {"mail.example", false},   {"192.168.0.1000", false}, {"192.168.0", false},
               {"", false},               {"a.b.c.d", false},        {" 10 . 1.2.3", true},
               {"10..2.3", false},        {"127.0.0.1", true}};
  // Four or more numeric groups pass even with values above 255, blanks around groups or a fifth
  // group. Names, letters, an empty group, a four-digit group or only three groups fail.
  for (const auto& c : cases) EXPECT_EQ(IsDottedIPAddress(c.text), c.address) << c.text;
}

TEST(QuillpostLibraryTest, BindsAllEightExportsUnderTheirPlainNames) {
  QuillpostLibrary library;
  // Load returns false and gives a readable error() when the library cannot be opened.
  ASSERT_TRUE(library.Load(kBuiltLibrary)) << library.error();
  EXPECT_TRUE(library.SendSMTPMessage && library.SendSMTPMessageCP && library.SendSysLogMessage &&
              library.SendNetPopup && library.SendSMTPMessageAsync && library.SendSMTPMessageAsyncCP &&
              library.SendSysLogMessageAsync && library.SendNetPopupAsync);
  // Only the eight exports leave the library; its insides stay private.
  void* handle = ::dlopen(kBuiltLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD only finds a library that is already open, so this handle refers to the copy Load
  // opened.
  ASSERT_NE(handle, nullptr);
  // A namespace function looked up by its mangled C++ name must not be exported.
  EXPECT_EQ(::dlsym(handle, "_ZN6vardel14PrepareMailDataESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
  ::dlclose(handle);

  QuillpostLibrary missing;
  EXPECT_FALSE(missing.Load("/nonexistent/Quillpost.so"));
  EXPECT_FALSE(missing.error().empty());
  // A failed load leaves the function pointers null.
  EXPECT_EQ(missing.SendSMTPMessage, nullptr);
}

TEST(QuillpostLibraryTest, SendsThroughTheLoadedLibrary) {
  testing_support::TempSite site;
  fs::path install = site.root() / "install";
  fs::create_directories(install);
  // InstallPath is set before loading, so background failures are queued inside this test's
  // folder.
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\QuillonSoft\\Vardel", "InstallPath",
                                 install.string()),
            0);
  QuillpostLibrary library;
  ASSERT_TRUE(library.Load(kBuiltLibrary)) << library.error();

  messaging_test::SmtpSink sink;
  // The CP variants take the port as an extra last argument. Here the synchronous send goes by
  // address and the asynchronous one by name.
  EXPECT_EQ(library.SendSMTPMessageCP("127.0.0.1", 1, "sync@example.test", "vardel@example.test", kMail, sink.port()), 1);
  EXPECT_EQ(library.SendSMTPMessageAsyncCP("localhost", 0, "async@example.test", "vardel@example.test", kMail,
                                           "NONE", sink.port()),
            1);
  auto mails = sink.WaitFor(2);
  ASSERT_EQ(mails.size(), 2u);
  // The async mail may arrive before or after the sync one, so the recipients are compared sorted.
  std::vector<std::string> recipients{mails[0].to[0], mails[1].to[0]};
  std::sort(recipients.begin(), recipients.end());
  EXPECT_EQ(recipients, (std::vector<std::string>{"async@example.test", "sync@example.test"}));
  // Both mails carry the same data, with the closing dot line stripped by the dialogue.
  EXPECT_EQ(mails[0].data, "Subject: through the library\r\n\r\nbody\r\n");

  messaging_test::UdpReceiver receiver;
  EXPECT_EQ(library.SendSysLogMessage("127.0.0.1", receiver.port(), 1, "<13>one"), 1);
  EXPECT_EQ(receiver.Receive(), "<13>one");
  EXPECT_EQ(library.SendSysLogMessageAsync("127.0.0.1", receiver.port(), 1, "<13>two", "NONE"), 1);
  EXPECT_EQ(receiver.Receive(), "<13>two");
  EXPECT_EQ(library.SendSMTPMessage("no-such-host.invalid", 0, "a@x.test", "b@x.test", kMail), -1);
  // A null host and a null message are answered with -1.
  EXPECT_EQ(library.SendSysLogMessage(nullptr, receiver.port(), 0, nullptr), -1);

  const std::string longRecipient(256, 'R');
  // A 256-character recipient is refused with 0 by the synchronous export and -1 by the
  // asynchronous one, and no job is queued for it, as the later count of two files shows.
  EXPECT_EQ(library.SendNetPopup(longRecipient.c_str(), "x"), 0);
  EXPECT_EQ(library.SendNetPopupAsync(longRecipient.c_str(), "x", "NONE"), -1);

  // A background send that fails lands in the fail queue of InstallPath.
  EXPECT_EQ(library.SendSMTPMessageAsync("no-such-host.invalid", 0, "a@x.test", "b@x.test", kMail, "TEST"), 1);
  EXPECT_EQ(library.SendNetPopupAsync("NOBODY", "pop", "TEST"), 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both jobs run in the background, so the queue is polled every 20 ms for up to 30 seconds.
  while (ListFailQueueFiles(install / "FailQueue").size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto files = ListFailQueueFiles(install / "FailQueue");
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::int32_t> kinds;
  for (const auto& file : files) {
    FailQueueEntry entry;
    ASSERT_TRUE(ReadFailQueueFile(file, &entry));
    kinds.push_back(entry.kind);
    if (entry.kind == kSendSmtp) {
      // The export without CP has no port argument, so its queued entry records port 25.
      EXPECT_EQ(entry.port, 25);
    }
  }
  std::sort(kinds.begin(), kinds.end());
  // One entry of each kind is expected, compared in sorted order of their kind values.
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{kSendPopup, kSendSmtp}));
}
