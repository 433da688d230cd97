#pragma once
// The byte helpers of the GIF code: exact and single-byte stream reads and
// writes, and the little-endian 16-bit fields of the wire format.

#include <cstdint>

#include "gif/decode/Errors.h"
#include "platform/rtl/Streams.h"

namespace gif {

// One Read of Count bytes; fewer raises GIFException "Premature end of data".
inline void ReadExact(platform::TStream& Stream, void* Buffer, int32_t Count) {
  if (Stream.Read(Buffer, Count) < Count) RaiseGIFError(msg::PrematureEnd);
}

// One Read of one byte; at the end of the stream it yields 0. Callers that
// must tell the end apart use Stream.Read and test its result.
inline uint8_t ReadByte(platform::TStream& Stream) {
  uint8_t value = 0;
  Stream.Read(&value, 1);
  return value;
}

inline void WriteByte(platform::TStream& Stream, uint8_t Value) { Stream.WriteBuffer(&Value, 1); }

inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace gif
