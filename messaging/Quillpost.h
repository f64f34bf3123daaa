// The exported functions of the messaging library Quillpost, under their plain C
// names. Callers load the library with dlopen and bind these names (QuillpostLibrary.h
// does both); texts are single-byte and NUL-terminated, numbers 32-bit. A null text
// counts as empty.
//
// Synchronous sends: 1 sent; -1 socket, name or connection failure; -2 the dialogue was
// refused or broke off, or the datagram could not be sent. SendNetPopup: 1 delivered,
// 0 otherwise.
// Background sends: 1 handed to a worker (nothing said about delivery); 0 no free job
// slot within about 2 seconds; -1 the worker could not be started (and for
// SendNetPopupAsync a text too long for a pop-up). A failed background message is
// written to the fail queue unless its queue tag is "NOQUEUE"; the tag "NONE" also
// writes a warning record into the Application log.
#pragma once

#include <cstdint>

#define QUILLPOST_EXPORT extern "C" __attribute__((visibility("default")))

QUILLPOST_EXPORT std::int32_t SendSMTPMessage(const char* server, std::int32_t serverIsAddress,
                                              const char* to, const char* from, const char* data);
QUILLPOST_EXPORT std::int32_t SendSMTPMessageCP(const char* server, std::int32_t serverIsAddress,
                                                const char* to, const char* from, const char* data,
                                                std::int32_t port);
QUILLPOST_EXPORT std::int32_t SendSysLogMessage(const char* host, std::int32_t port,
                                                std::int32_t hostIsAddress, const char* message);
QUILLPOST_EXPORT std::int32_t SendNetPopup(const char* to, const char* message);
QUILLPOST_EXPORT std::int32_t SendSMTPMessageAsync(const char* server, std::int32_t serverIsAddress,
                                                   const char* to, const char* from, const char* data,
                                                   const char* queueTag);
QUILLPOST_EXPORT std::int32_t SendSMTPMessageAsyncCP(const char* server, std::int32_t serverIsAddress,
                                                     const char* to, const char* from, const char* data,
                                                     const char* queueTag, std::int32_t port);
QUILLPOST_EXPORT std::int32_t SendSysLogMessageAsync(const char* host, std::int32_t port,
                                                     std::int32_t hostIsAddress, const char* message,
                                                     const char* queueTag);
QUILLPOST_EXPORT std::int32_t SendNetPopupAsync(const char* to, const char* message, const char* queueTag);
