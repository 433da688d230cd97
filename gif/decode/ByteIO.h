#pragma once
// The byte helpers of the GIF code: exact and single-byte stream reads and
// writes, and the little-endian 16-bit fields of the wire format (the one
// reader the BMP, icon and metafile code use too).

#include <cstdint>

#include "gif/decode/Errors.h"
#include "platform/rtl/LittleEndian.h"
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

using platform::GetLE16;
using platform::PutLE16;

}  // namespace gif
