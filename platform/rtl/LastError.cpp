/*
 * Keeps a per-thread error code and maps a fixed set of codes to their message text. FormatMessage
 * copies that text into a caller's buffer, cutting it to fit and terminating it.
 */
#include "platform/rtl/LastError.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
// Each thread sees only its own code, which starts as ERROR_SUCCESS.
thread_local uint32_t tLastError = ERROR_SUCCESS;
}  // namespace

uint32_t GetLastError() { return tLastError; }
void SetLastError(uint32_t Code) { tLastError = Code; }

std::string SysErrorMessage(uint32_t Code) {
  switch (Code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_OUTOFMEMORY: return "Not enough memory resources are available to complete this operation.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_BUSY: return "The requested resource is in use.";
    case ERROR_INVALID_PIXEL_FORMAT: return "The pixel format is invalid.";
    // FormatMessage treats the empty string as failure and returns 0.
    default: return "";
  }
}

uint32_t FormatMessage(uint32_t Flags, const void* Source, uint32_t MessageId, uint32_t LanguageId,
                       char* Buffer, uint32_t Size, void* Arguments) {
  (void)Source; (void)LanguageId; (void)Arguments;
  // Rejecting Size 0 here keeps Size - 1 below from wrapping.
  if (!(Flags & FORMAT_MESSAGE_FROM_SYSTEM) || !Buffer || Size == 0) return 0;
  const std::string text = SysErrorMessage(MessageId);
  if (text.empty()) return 0;
  // With Size 10 and the 27-character "The parameter is incorrect.", n is 9: nine characters are
  // copied and a terminator follows.
  const size_t n = std::min<size_t>(text.size(), Size - 1);
  std::memcpy(Buffer, text.data(), n);
  Buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

}  // namespace platform
