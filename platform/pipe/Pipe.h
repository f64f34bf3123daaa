// Local named pipes "\\.\pipe\X" with the Win32 calls' shape.
#pragma once

#include <string_view>

#include "platform/core/Handle.h"

namespace platform {

// A pipe is the Unix stream socket run/pipe/<x> (names without regard to case, mode
// 0660), listened on by the process that created it. Every WriteFile is one message on
// the wire, so message-type pipes keep their boundaries: a ReadFile with a buffer smaller
// than the message returns the first part with ERROR_MORE_DATA and the rest next time.
// Read and write with ReadFile/WriteFile, close with CloseHandle (platform/core/Handle.h).

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x1;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x2;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x3;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x0;
inline constexpr DWORD PIPE_TYPE_MESSAGE = 0x4;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x0;
inline constexpr DWORD PIPE_READMODE_MESSAGE = 0x2;
inline constexpr DWORD PIPE_WAIT = 0x0;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;
inline constexpr DWORD NMPWAIT_USE_DEFAULT_WAIT = 0x0;
inline constexpr DWORD NMPWAIT_WAIT_FOREVER = 0xFFFFFFFFu;

/// As CreateNamedPipe for "\\.\pipe\X". Instances of one name live in one process;
/// beyond maxInstances, or when another process serves the name, it fails with
/// ERROR_PIPE_BUSY. defaultTimeout is what clients asking for NMPWAIT_USE_DEFAULT_WAIT
/// wait. INVALID_HANDLE_VALUE with LastError on failure.
HANDLE CreateNamedPipe(std::string_view name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                       DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout);

/// As ConnectNamedPipe without overlapped I/O: waits for a client. False with
/// ERROR_PIPE_CONNECTED when one is connected already (which Windows counts as success
/// too), ERROR_INVALID_HANDLE when the handle is closed meanwhile.
bool ConnectNamedPipe(HANDLE pipe);

/// As DisconnectNamedPipe: drops the client; the instance can connect the next one.
bool DisconnectNamedPipe(HANDLE pipe);

/// The client open that CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, NULL,
/// OPEN_EXISTING, 0, NULL) performs for a pipe: ERROR_FILE_NOT_FOUND when no server has
/// the name, ERROR_PIPE_BUSY when it has but does not listen now, ERROR_BAD_NETPATH for
/// another computer's pipe.
HANDLE OpenNamedPipe(std::string_view name);

/// As CallNamedPipe: connect, write one message, read one reply, close. timeout
/// (milliseconds, NMPWAIT_USE_DEFAULT_WAIT or NMPWAIT_WAIT_FOREVER) bounds the wait for
/// the server and for its reply. ERROR_FILE_NOT_FOUND at once when no pipe has the name;
/// ERROR_SEM_TIMEOUT when the limit passes; ERROR_BROKEN_PIPE when the server closes
/// without replying; ERROR_MORE_DATA when the reply is cut to outSize.
bool CallNamedPipe(std::string_view name, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* read, DWORD timeout);

/// As ReadFile on a pipe handle, giving up after timeout milliseconds with
/// ERROR_SEM_TIMEOUT, so that a client that connects and sends nothing cannot hold a
/// one-instance server.
bool ReadNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD timeout);

/// The connected client's process id (as GetNamedPipeClientProcessId) and user id, taken
/// from the socket's peer credentials when it connected; 0xFFFFFFFF ((uid_t)-1) when
/// they could not be had, so an unknown client never looks like root.
bool GetNamedPipeClientProcessId(HANDLE pipe, DWORD* processId);
bool GetNamedPipeClientUserId(HANDLE pipe, DWORD* userId);

}  // namespace platform
