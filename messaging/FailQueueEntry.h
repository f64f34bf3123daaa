// The fail queue: one small text file per background message that could not be sent,
// in the folder FailQueue of the program folder. The messaging library writes them; the
// notification engine reads them back, resends and deletes them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardel {

/// What a background job sends, as its first line in the fail queue.
enum SendKind : std::int32_t { kSendPopup = 0, kSendSmtp = 1, kSendSyslog = 2 };

/// The fields of one fail-queue file.
struct FailQueueEntry {
  std::int32_t kind = kSendPopup;
  std::string to;      // pop-up recipient, or the mail's recipient
  std::string from;    // mail only
  std::string server;  // mail only
  std::string host;    // syslog only
  std::int32_t port = 0;  // mail and syslog
  std::string data;    // pop-up message, mail data or syslog message
  std::string queueTag;
};

/// The file's bytes. Every line ends with CR LF: the kind, then by kind the recipient
/// (pop-up); to, from, server and port (mail); host and port (syslog); then the data
/// between "{//" and "//}" and last the queue tag. Data made of ordinary text is written
/// as it is. So that every message comes back exactly, a DLE byte (0x10) quotes what
/// would otherwise break the layout: DLE itself, a CR not followed by LF, a "{" before
/// "/" and a "}" after "/" (so "{//" and "//}" never occur inside the data), and in the
/// one-line fields every CR and LF.
std::string FormatFailQueueEntry(const FailQueueEntry& entry);

/// Reads a file's bytes back; false for anything that is not a whole entry.
bool ParseFailQueueEntry(std::string_view text, FailQueueEntry* entry);

/// Reads one fail-queue file. False with LastError set: ERROR_FILE_NOT_FOUND (or the
/// system's error) when it cannot be read, ERROR_INVALID_DATA when it is no entry.
bool ReadFailQueueFile(const std::filesystem::path& path, FailQueueEntry* entry);

/// InstallPath (HKEY_LOCAL_MACHINE\SOFTWARE\QuillonSoft\Vardel) + FailQueue; nullopt
/// when InstallPath cannot be read or names no file.
std::optional<std::filesystem::path> FailQueueFolder();

/// Writes entry as "<job>_<mm-dd-yy>_<hh-mm-ss>.qe" in folder, which is created with
/// mode 0700 when missing. The bytes go to a hidden temporary file first and are linked
/// to their name only when complete (the folder is synced then, so that a crash keeps
/// the entry), and an existing entry is never replaced (another job number is taken).
/// The written path, or nullopt with LastError set and nothing left behind.
std::optional<std::filesystem::path> WriteFailQueueFile(const std::filesystem::path& folder,
                                                        const FailQueueEntry& entry);

/// Names a message for the people who read the reports: "an e-mail to <to> through
/// <server> port <port> (Subject: ...)", "a syslog message to <host> port <port>" or "a
/// network pop-up to <to>".
std::string DescribeFailQueueEntry(const FailQueueEntry& entry);

/// The entries of the folder, in the order the system lists them: files named *.qe,
/// never the temporary files of entries still being written.
std::vector<std::filesystem::path> ListFailQueueFiles(const std::filesystem::path& folder);

}  // namespace vardel
