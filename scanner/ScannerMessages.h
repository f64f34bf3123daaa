// The scanning engine's string table: the texts it writes into the Application log.
#pragma once

#include <string_view>

namespace vardel::scanner_messages {

inline constexpr std::string_view k101 =
    "There was a critical error initializing data access components.  Please stop all Vardel processes and "
    "reinstall the Microsoft Data Access Components (MDAC)";
inline constexpr std::string_view k102 =
    "Critical error - An internal database could not be opened.  It may have been deleted or the Vardel "
    "Service account may not be able to access it due to NTFS permissions.  You may need to reinstall the "
    "program.";
inline constexpr std::string_view k103 =
    "Event log scanning engine components could not be initialized - please reinstall Vardel.";
inline constexpr std::string_view k106 =
    "Initialization parameters could not be found in the registry.  The scanning engine will now terminate.  "
    "Please make sure that the Vardel Service has full control of the HKLM\\Software\\QuillonSoft\\Vardel key.";
inline constexpr std::string_view k107 =
    "There was an error inserting an event into the notification queue.  Details follow:";
inline constexpr std::string_view k108 =
    "A communication channel could not be opened for the Vardel Service.  The event log scanning engine will "
    "now terminate.";
inline constexpr std::string_view k109 =
    "A registry key could not be opened.  Please make sure the Vardel Service has full admin rights on the "
    "machine it is installed on.";
inline constexpr std::string_view k110 =
    "A configuration table could not be opened for reading.  Excessive locks or activity may be causing this "
    "error.  Restart and or reconfigure the Vardel service, and try again.  Table Name: ";
/// Written when a job text cannot be read as a scan job; the job is skipped.
inline constexpr std::string_view kUnreadableJob = "A scan job could not be read and was skipped.  Job text: ";
/// Written when a job-done statement cannot be sent to the service.
inline constexpr std::string_view kJobDoneNotSent =
    "A job-done statement could not be sent to the Vardel Service.  Details follow:";
/// Written for a job from a writer that does not run as the engine's own user, followed
/// by the writer; the job is dropped (a job names the position the log's bookmark moves
/// to), and its text, which that writer chose, is left out.
inline constexpr std::string_view kForeignJob =
    "A scan job from a writer that does not run as the Vardel Service's user was dropped: ";
/// Written for a job message the mailslot could not deliver whole.
inline constexpr std::string_view kUndeliveredJob = "A scan job message could not be received: ";

}  // namespace vardel::scanner_messages
