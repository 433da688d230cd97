#pragma once
// The errors and messages of the GIF code: its exception type and the string
// table of every message a user can meet.

#include <cstdint>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace gif {

class GIFException : public platform::EInvalidGraphic {
public:
  using EInvalidGraphic::EInvalidGraphic;
  const char* ClassName() const noexcept override { return "GIFException"; }
};

// The string table of the GIF code.
namespace msg {
inline constexpr char PrematureEnd[] = "Premature end of data";
inline constexpr char InvalidSignature[] = "Invalid GIF signature";
inline constexpr char UnsupportedVersion[] = "Unsupported GIF version";
inline constexpr char UnknownBlockType[] = "Unknown GIF block type";
inline constexpr char InvalidTrailer[] = "Invalid Image trailer";
inline constexpr char ColorTableOverflow[] = "Color table overflow";
inline constexpr char InvalidColorIndex[] = "Invalid color index";
inline constexpr char ColorTableEmpty[] = "Color table is empty";
inline constexpr char ImageExceedsScreen[] = "Image exceeds Logical Screen size";
inline constexpr char BitBufferUnderrun[] = "Decoder bit buffer under-run";
inline constexpr char SurplusDataSkipped[] = "Image data beyond the last pixel skipped";
inline constexpr char CircularTableEntry[] = "Circular decoder table entry";
inline constexpr char CodeSizeTooLarge[] = "Invalid LZW code size";
inline constexpr char ImageTooLarge[] = "Image is too large";
// Loading stopped before a frame that would pass the picture's pixel limit,
// or that alone holds more pixels than a frame can.
inline std::string PixelLimitReached(int64_t Limit) {
  return "Image is too large: frames beyond " + std::to_string(Limit) + " pixels were not loaded";
}
inline std::string FrameLimitReached(int64_t Limit) {
  return "Image is too large: a frame of more than " + std::to_string(Limit) +
         " pixels and the frames after it were not loaded";
}
inline constexpr char InvalidExtensionIntroducer[] = "Invalid extension introducer";
inline constexpr char UnknownExtensionType[] = "Unknown extension type";
inline constexpr char ExtensionLabelMismatch[] =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr char UnsupportedAppBlockSize[] = "Unsupported Application Extension block size";
inline constexpr char InvalidData[] = "Invalid GIF data";
inline constexpr char ObjectNotSupported[] = "Object type not supported for operation";
inline constexpr char WidthTooSmall[] = "Image width too small for contained frames";
inline constexpr char HeightTooSmall[] = "Image height too small for contained frames";
inline constexpr char NoColorTable[] = "No global or local color table defined";
inline constexpr char Loading[] = "Loading...";
inline constexpr char Saving[] = "Saving...";
}  // namespace msg

[[noreturn]] inline void RaiseGIFError(const std::string& Message) { throw GIFException(Message); }

}  // namespace gif
