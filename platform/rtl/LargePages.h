#pragma once
// Buffers of several megabytes (the pixels of big bitmaps) are faulted in a
// page at a time on first touch. Where the system gives huge pages on
// request, asking for them turns a thousand faults into a few.

#include <cstddef>
#include <cstdint>

#include "platform/rtl/ByteBuffer.h"

namespace platform {

// Asks for huge pages for the whole 2 MiB blocks inside [Data, Data +
// Bytes). Call after allocating and before the first write; a request the
// system refuses changes nothing.
void AdviseLargePages(const void* Data, size_t Bytes);

// Reserves Bytes in Buffer (which must be empty) with that advice.
inline void ReserveLargePages(TByteBuffer& Buffer, size_t Bytes) {
  Buffer.reserve(Bytes);
  AdviseLargePages(Buffer.data(), Bytes);
}

}  // namespace platform
