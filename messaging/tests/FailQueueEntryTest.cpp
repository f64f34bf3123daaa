/*
 * Tests the fail-queue entry format and its files. FormatFailQueueEntry writes a kind line and
 * that kind's fields, each ending in CR LF, with the data between {// and //} and the queue tag
 * last. ParseFailQueueEntry must return every field exactly and refuse any text that is not one
 * whole entry. WriteFailQueueFile, ReadFailQueueFile and ListFailQueueFiles are checked on a
 * temporary folder, and FailQueueFolder against a temporary registry site.
 */
#include "messaging/FailQueueEntry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "platform/core/LastError.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempSite.h"

using namespace vardel;
namespace fs = std::filesystem;

namespace {

// An SMTP entry with fixed addresses and tag, so that only the data and the port vary between
// tests.
FailQueueEntry Mail(std::string data, std::int32_t port = 2525) {
  FailQueueEntry entry;
  entry.kind = kSendSmtp;
  entry.to = "admin@example.test";
  entry.from = "vardel@example.test";
  entry.server = "mail.example.test";
  entry.port = port;
  entry.data = std::move(data);
  entry.queueTag = "NONE";
  return entry;
}

// Compares every field that any kind writes, so the fields a kind does not write must be equal in
// both entries.
void ExpectSame(const FailQueueEntry& a, const FailQueueEntry& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.to, b.to);
  EXPECT_EQ(a.from, b.from);
  EXPECT_EQ(a.server, b.server);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.port, b.port);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.queueTag, b.queueTag);
}

}  // namespace

TEST(FailQueueEntryTest, WritesEachKindLineByLine) {
  // Kind 1 writes to, from, server, port, the data and the tag; the data's own CR LF pairs stay
  // unchanged inside the markers.
  EXPECT_EQ(FormatFailQueueEntry(Mail("Subject: x\r\n\r\nbody\r\n.\r\n")),
            "1\r\nadmin@example.test\r\nvardel@example.test\r\nmail.example.test\r\n2525\r\n"
            "{//Subject: x\r\n\r\nbody\r\n.\r\n//}\r\nNONE\r\n");
  FailQueueEntry syslog;
  syslog.kind = kSendSyslog;
  syslog.host = "10.1.2.3";
  syslog.port = 514;
  syslog.data = "<13>Vardel Event 7: text";
  syslog.queueTag = "3_5_2008_14_3_9";
  // Kind 2 writes only host, port, data and tag.
  EXPECT_EQ(FormatFailQueueEntry(syslog), "2\r\n10.1.2.3\r\n514\r\n{//<13>Vardel Event 7: text//}\r\n3_5_2008_14_3_9\r\n");
  FailQueueEntry popup;
  popup.kind = kSendPopup;
  popup.to = "OPERATOR";
  popup.data = "Alarm\r\nline";
  popup.queueTag = "TEST";
  // Kind 0 writes to, data and tag, with no port line.
  EXPECT_EQ(FormatFailQueueEntry(popup), "0\r\nOPERATOR\r\n{//Alarm\r\nline//}\r\nTEST\r\n");
  // The port 25 stands on a line of its own.
  EXPECT_EQ(FormatFailQueueEntry(Mail("x", 25)).substr(0, 70).find("\r\n25\r\n") != std::string::npos, true);
}

TEST(FailQueueEntryTest, EveryDataComesBackExactly) {
  // Covers the markers and pieces of them, a lone CR and a lone LF, the byte 0x10 alone and before
  // r or n, a NUL and invalid UTF-8.
  const std::string nasty[] = {
      "",       "x",       "x\r\n",      "{//",          "//}",         "a{//b//}c\r\n//}\r\n{//",
      "{",      "}",       "/",          "//",           "{/",          "/}",
      "\r",     "\n",      "a\rb\nc",    "\x10",         "\x10r\x10n",  "ends with CR\r",
      "\r\n.\r\n", "///}}}{{{///", std::string("a\0b", 3), "caf\xc3\xa9 \xff\x80",
  };
  for (const auto& data : nasty) {
    for (int kind : {kSendPopup, kSendSmtp, kSendSyslog}) {
      FailQueueEntry entry = Mail(data);
      entry.kind = kind;
      // Fields the kind does not write are emptied, since they would come back empty and fail
      // ExpectSame.
      if (kind != kSendSmtp) entry.from = entry.server = "";
      if (kind == kSendSyslog) {
        entry.to = "";
        // Line breaks and 0x10 also go into to, host and the tag, so every field must round trip,
        // not only the data.
        entry.host = "syslog\r\nhost";
      } else {
        entry.to = "to\nwith\rbreaks\x10";
      }
      // A pop-up writes no port line, so the test sets port 0 to compare equal.
      if (kind == kSendPopup) entry.port = 0;
      entry.queueTag = data;
      FailQueueEntry back;
      ASSERT_TRUE(ParseFailQueueEntry(FormatFailQueueEntry(entry), &back)) << kind << " " << data;
      ExpectSame(back, entry);
    }
  }
}

TEST(FailQueueEntryTest, RandomDataRoundTrips) {
  // A fixed seed makes any failure repeat. Odd rounds draw from the marker and escape characters,
  // and even rounds from all 256 byte values.
  std::mt19937 random(20261212);
  const char alphabet[] = {'{', '}', '/', '\r', '\n', '\x10', 'a', '.', 'r', 'n', ' '};
  for (int round = 0; round < 2000; ++round) {
    std::string data;
    int length = static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      data += round % 2 ? alphabet[random() % sizeof alphabet] : static_cast<char>(random() % 256);
    }
    FailQueueEntry entry = Mail(data);
    FailQueueEntry back;
    ASSERT_TRUE(ParseFailQueueEntry(FormatFailQueueEntry(entry), &back));
    ASSERT_EQ(back.data, data);
  }
}

TEST(FailQueueEntryTest, MalformedFilesAreRefused) {
  const std::string good = FormatFailQueueEntry(Mail("body"));
  // The bad texts, in order: empty text, unknown kind 3, a port that is not a number, data without
  // its end marker, data without its start marker, no tag line, text after the end marker on its
  // line, 0x10 before a character it does not pair with, a cut-off entry and an extra line.
  const std::string bad[] = {
      "",
      "3\r\nx\r\n{//d//}\r\nTAG\r\n",
      "1\r\nto\r\nfrom\r\nserver\r\nport\r\n{//d//}\r\nTAG\r\n",
      "2\r\nhost\r\n514\r\n{//no end\r\nTAG\r\n",
      "2\r\nhost\r\n514\r\nno start//}\r\nTAG\r\n",
      "2\r\nhost\r\n514\r\n{//d//}\r\n",
      "2\r\nhost\r\n514\r\n{//d//}x\r\nTAG\r\n",
      "2\r\nhost\r\n514\r\n{//bad \x10q quote//}\r\nTAG\r\n",
      good.substr(0, good.size() - 3),
      good + "extra\r\n",
  };
  for (const auto& text : bad) {
    FailQueueEntry entry;
    EXPECT_FALSE(ParseFailQueueEntry(text, &entry)) << text;
  }
}

TEST(FailQueueEntryTest, FilesAreWrittenWholeUnderUniqueNamesInAPrivateFolder) {
  auto root = testing_support::MakeTempFolder("vardel-fq-");
  fs::path folder = root / "FailQueue";
  std::set<fs::path> written;
  for (int i = 0; i < 20; ++i) {
    auto path = WriteFailQueueFile(folder, Mail("message " + std::to_string(i)));
    ASSERT_TRUE(path);
    // Names are digits, an underscore and two groups of three two-digit numbers, ending in .qe.
    EXPECT_TRUE(std::regex_match(path->filename().string(),
                                 std::regex(R"(\d+_\d\d-\d\d-\d\d_\d\d-\d\d-\d\d\.qe)")))
        << *path;
    written.insert(*path);
    FailQueueEntry back;
    ASSERT_TRUE(ReadFailQueueFile(*path, &back));
    ExpectSame(back, Mail("message " + std::to_string(i)));
  }
  // Twenty writes in quick succession still produced twenty different names.
  EXPECT_EQ(written.size(), 20u);
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The folder, created by the first write, admits only its owner.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto listed = ListFailQueueFiles(folder);
  EXPECT_EQ(std::set<fs::path>(listed.begin(), listed.end()), written);
  int everything = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++everything;
  EXPECT_EQ(everything, 20) << "no temporary file is left behind";
  // A half-written temporary file is not listed as an entry.
  std::ofstream(folder / ".qe-1.tmp") << "half";
  EXPECT_EQ(ListFailQueueFiles(folder).size(), 20u);
  fs::remove_all(root);
}

TEST(FailQueueEntryTest, ReadingReportsMissingAndMalformedFiles) {
  auto root = testing_support::MakeTempFolder("vardel-fq-");
  FailQueueEntry entry;
  // A missing file and a file of unknown kind report different last errors.
  EXPECT_FALSE(ReadFailQueueFile(root / "missing.qe", &entry));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
  std::ofstream(root / "kind3.qe") << "3\r\nx\r\n{//d//}\r\nT\r\n";
  EXPECT_FALSE(ReadFailQueueFile(root / "kind3.qe", &entry));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_DATA);
  fs::remove_all(root);
}

TEST(FailQueueEntryTest, FolderComesFromInstallPath) {
  testing_support::TempSite site;
  // A fresh site has no InstallPath, so there is no folder.
  EXPECT_FALSE(FailQueueFolder());
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\QuillonSoft\\Vardel", "InstallPath",
                                 "/opt/vardel"),
            0);
  // The folder is FailQueue beneath InstallPath.
  EXPECT_EQ(FailQueueFolder(), fs::path("/opt/vardel/FailQueue"));
  ASSERT_EQ(platform::RegSetText("", platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\QuillonSoft\\Vardel", "InstallPath",
                                 "C:\\Program Files\\Vardel"),
            0);
  auto folder = FailQueueFolder();
  ASSERT_TRUE(folder);
  // The backslash path still yields a folder named FailQueue inside one named Vardel.
  EXPECT_EQ(folder->filename(), "FailQueue");
  EXPECT_EQ(folder->parent_path().filename(), "Vardel");
}

TEST(FailQueueEntryTest, DamagedFilesAreRefusedOrReadAsWholeEntries) {
  std::mt19937 random(7);
  FailQueueEntry original = Mail("Subject: x\r\n\r\nbody {// //}\r\n.\r\n");
  const std::string good = FormatFailQueueEntry(original);
  for (int round = 0; round < 5000; ++round) {
    std::string damaged = good;
    // Each round makes one to four random edits: overwrite a byte, erase up to eight bytes, or
    // insert one of the format's special characters.
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = static_cast<char>(random() % 256); break;
        case 1: damaged.erase(at, 1 + random() % 8); break;
        default: damaged.insert(at, 1, "\r\n{}/\x10"[random() % 6]); break;
      }
      // Keeps the text non-empty, since the next edit takes a position modulo its size.
      if (damaged.empty()) damaged = "x";
    }
    FailQueueEntry entry;
    if (ParseFailQueueEntry(damaged, &entry)) {
      // Whatever is accepted is a whole entry that survives being written again.
      FailQueueEntry again;
      ASSERT_TRUE(ParseFailQueueEntry(FormatFailQueueEntry(entry), &again));
      ExpectSame(again, entry);
    }
  }
}
