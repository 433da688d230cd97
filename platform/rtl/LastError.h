#pragma once
// The per-thread last error of platform calls and the system's text for it.
// Platform calls that fail set it; callers that turn a failure into an
// exception read it back for the message.

#include <cstdint>
#include <string>

namespace platform {

enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_OUTOFMEMORY = 14,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BUSY = 170,
  ERROR_INVALID_PIXEL_FORMAT = 2000,
};
enum : uint32_t { FORMAT_MESSAGE_IGNORE_INSERTS = 0x200, FORMAT_MESSAGE_FROM_SYSTEM = 0x1000 };

uint32_t GetLastError();
void SetLastError(uint32_t Code);
// Writes the system's text for MessageId (no trailing line break) into
// Buffer, cut to Size - 1 characters and terminated; returns the characters
// written, 0 for an unknown code, a zero Size or a null buffer. Only
// FORMAT_MESSAGE_FROM_SYSTEM is understood; the language is ignored.
uint32_t FormatMessage(uint32_t Flags, const void* Source, uint32_t MessageId, uint32_t LanguageId,
                       char* Buffer, uint32_t Size, void* Arguments);
// The same text as a string ("" for an unknown code).
std::string SysErrorMessage(uint32_t Code);

}  // namespace platform
