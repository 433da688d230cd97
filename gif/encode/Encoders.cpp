#include "gif/encode/Encoders.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cstring>

#include "gif/decode/Interlace.h"
#include "gif/decode/Errors.h"

namespace gif {

// ---------------------------------------------------------------------------
// THashTable

THashTable::THashTable() {
  // Keys of codes not stored since the last reset are never read; they
  // start defined all the same.
  std::fill(std::begin(keys), std::end(keys), 0xFFFFFFFFu);
  Reset();
}

void THashTable::Reset() { std::fill(std::begin(slots), std::end(slots), Empty); }

void THashTable::Store(uint32_t Key, int16_t Code) {
  // The table is at most a quarter full, so the walk always ends at an empty slot.
  int32_t slot = SlotOf(Key);
  for (;; slot = NextSlot(slot)) {
    const uint16_t code = slots[slot];
    if (code == Empty) break;
    if (keys[code] == Key) return;
  }
  slots[slot] = static_cast<uint16_t>(Code);
  keys[Code] = Key;
}

// ---------------------------------------------------------------------------
// TGIFEncoder

void TGIFEncoder::ColorNotInTable() { throw GIFException("Color not in color table"); }

void TGIFEncoder::Encode(platform::TStream& Destination, uint8_t MinimumCodeSize, int32_t Width,
                         int32_t Height, bool Interlaced, const uint8_t* Pixels,
                         int32_t ColorLimit) {
  this->Destination = &Destination;
  this->Width = Width;
  this->Height = Height;
  this->Interlaced = Interlaced;
  this->Pixels = Pixels;
  // 2 is the smallest code size the GIF89a standard allows, 8 the largest.
  this->MinimumCodeSize = MinimumCodeSize < 2 ? 2 : (MinimumCodeSize > 8 ? 8 : MinimumCodeSize);
  // A pixel value at or above the clear code would be read as a control code.
  this->ColorLimit = ColorLimit < (1 << this->MinimumCodeSize) ? ColorLimit : (1 << this->MinimumCodeSize);

  StartCodeWidth = this->MinimumCodeSize + 1;
  const uint8_t codeSize = this->MinimumCodeSize;
  Destination.WriteBuffer(&codeSize, 1);  // LZW minimum code size
  CodeWidth = StartCodeWidth;
  MaxCodeValue = MaxCodeFor(CodeWidth);
  ClearCode = static_cast<int16_t>(1 << this->MinimumCodeSize);
  EndCode = static_cast<int16_t>(ClearCode + 1);
  FirstFreeCode = static_cast<int16_t>(ClearCode + 2);
  BitBuffer = 0;
  BitCount = 0;
  JustCleared = false;
  RowRemaining = Interlaced ? Width : static_cast<int64_t>(Width) * Height;
  Row = 0;
  Pass = 0;
  Cursor = Pixels;

  {
    // On a failure the writer's destructor still emits what is buffered; the
    // terminator is then left out, so the image stays visibly truncated.
    TGIFWriter writer(Destination);
    Output = &writer;
    struct Detach {
      TGIFWriter*& Output;
      ~Detach() { Output = nullptr; }
    } detach{Output};
    if (Pixels != nullptr && Height > 0 && Width > 0) EncodePixels();
    EmitCode(EndCode);
    writer.Flush();
  }
  const uint8_t terminator = 0;
  Destination.WriteBuffer(&terminator, 1);  // block terminator
}

inline void TGIFEncoder::PackCode(int32_t Code) {
  // Locals, because the byte writes could alias the fields.
  const uint32_t code = static_cast<uint32_t>(Code);
  int32_t count = BitCount;
  uint32_t buffer = count > 0 ? (code << count) | (BitBuffer & ((1u << count) - 1u)) : code;
  count += CodeWidth;
  TGIFWriter& output = *Output;
  while (count >= 8) {
    output.WriteByte(static_cast<uint8_t>(buffer));
    buffer >>= 8;
    count -= 8;
  }
  if (Code == EndCode) {
    // The last byte is padded with zero bits.
    while (count > 0) {
      output.WriteByte(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      count -= 8;
    }
    count = 0;
  }
  BitBuffer = buffer;
  BitCount = count;
}

void TGIFEncoder::EmitCode(int32_t Code) { PackCode(Code); }

void TGIFEncoder::EmitClear() {
  JustCleared = true;
  EmitCode(ClearCode);
}

bool TGIFEncoder::NextInterlacedRow() {
  RowRemaining = Width;
  Row += InterlacePasses[Pass].Step;
  // Frames of four rows or fewer skip passes whose first row is already out.
  while (Row >= Height && Pass < 3) {
    ++Pass;
    Row = InterlacePasses[Pass].Start;
  }
  if (Row >= Height) return false;
  Cursor = Pixels + static_cast<int64_t>(Row) * Width;
  return true;
}

// ---------------------------------------------------------------------------
// TLZWEncoder

void TLZWEncoder::EmitCode(int32_t Code) {
  PackCode(Code);
  if (JustCleared) {
    CodeWidth = StartCodeWidth;
    MaxCodeValue = MaxCodeFor(CodeWidth);
    JustCleared = false;
  } else if (NextFreeCode > MaxCodeValue) {
    ++CodeWidth;
    // 4096 can never be exceeded, so the width stops at 12 bits.
    MaxCodeValue = CodeWidth == 12 ? int16_t{4096} : MaxCodeFor(CodeWidth);
  }
}

void TLZWEncoder::EmitClear() {
  TGIFEncoder::EmitClear();
  Table->Reset();
  NextFreeCode = FirstFreeCode;
}

namespace {
// The first pixel of [From, To) at or above Limit, or To. Blocks of 32 are
// tested without a branch per pixel, so the encoder's loop needs none.
const uint8_t* FirstAtOrAbove(const uint8_t* From, const uint8_t* To, int32_t Limit) {
  if (Limit > 255) return To;
  const uint8_t limit = static_cast<uint8_t>(Limit);
  while (To - From >= 32) {
    uint8_t any = 0;
    for (int i = 0; i < 32; ++i) any |= static_cast<uint8_t>(From[i] >= limit);
    if (any != 0) break;
    From += 32;
  }
  while (From != To && *From < limit) ++From;
  return From;
}
// Hides a value's origin from the optimiser, which would otherwise turn the
// selections made with it back into branches.
inline void Opaque(uint32_t& Value) { asm("" : "+r"(Value)); }

// Code unless it is THashTable::Empty, else Otherwise, with a conditional
// move: one cycle on the walk's critical path, and no branch.
inline uint32_t CodeOr(uint32_t Code, uint32_t Otherwise) {
#if defined(__x86_64__)
  asm("cmpl %2, %1\n\tcmovnel %1, %0" : "+r"(Otherwise) : "r"(Code), "i"(THashTable::Empty) : "cc");
  return Otherwise;
#else
  return Code != THashTable::Empty ? Code : Otherwise;
#endif
}

// The code stored for Key, walking on from Slot, or THashTable::Empty with
// Slot at the empty slot where it goes. With the key under Empty an empty
// slot ends the walk like a hit, so a single branch, rarely taken, guards it.
[[gnu::always_inline]] inline uint32_t FindSlot(const uint16_t* Slots, uint32_t* Keys, uint32_t Key, uint32_t& Slot) {
  uint32_t code = Slots[Slot];
  Keys[THashTable::Empty] = Key;
  if (Keys[code] != Key) [[unlikely]] {
    do {
      Slot = (Slot + 1) & (THashTable::SlotCount - 1);
      code = Slots[Slot];
    } while (Keys[code] != Key);
  }
  return code;
}
}  // namespace

void TLZWEncoder::EncodePixels() {
  Table = std::make_unique<THashTable>();
  struct Free {
    std::unique_ptr<THashTable>& Table;
    ~Free() { Table.reset(); }
  } free{Table};

  // The new table is empty already.
  TGIFEncoder::EmitClear();
  NextFreeCode = FirstFreeCode;
  Prefix = *Cursor++;
  if (Prefix >= ColorLimit) ColorNotInTable();
  // The walk of AdvancePixel and the code output of EmitCode, with their
  // state held in locals. The walk queues its codes; they are packed, all of
  // one width, in a 64-bit accumulator whose whole 32-bit words go to a local
  // byte buffer, and that goes to the sub-block writer in bulk. Every whole
  // byte reaches the writer before anything can raise, so a failed frame
  // leaves the same bytes as code-by-code output.
  THashTable& table = *Table;
  uint16_t* const slots = table.Slots();
  uint32_t* const keys = table.Keys();
  TGIFWriter& out = *Output;
  uint32_t prefix = static_cast<uint32_t>(Prefix);
  // The pixels go in spans: the rest of the frame, or of an interlaced row.
  const uint8_t* cursor = Cursor;
  const uint8_t* end = cursor + (RowRemaining - 1);
  uint64_t bits = BitCount > 0 ? BitBuffer & ((1u << BitCount) - 1u) : 0;
  int32_t count = BitCount;
  int32_t width = CodeWidth;
  uint32_t maxCode = static_cast<uint32_t>(MaxCodeValue);
  uint32_t next = static_cast<uint32_t>(NextFreeCode);
  // Above this the next code written widens the codes or finds the table full.
  uint32_t rareAbove = maxCode < 4094u ? maxCode : 4094u;
  constexpr int32_t kQueue = 1024;
  uint16_t queue[kQueue + 1];  // + the one a hit writes past the last code
  uint32_t queued = 0;
  // Room for the codes of a full queue on top of a flush's threshold.
  uint8_t bytes[2048 + kQueue * 12 / 8 + 8];
  int32_t filled = 0;
  // The pixels go through the walks in chunks; after each, the walk for the
  // next is chosen.
  constexpr int32_t kChunk = 2048;
  constexpr int32_t kFlat = 8;
  bool flat = false;
  // The queued codes into the byte buffer, at the current width.
  auto pack = [&] {
    static_assert(std::endian::native == std::endian::little, "codes go out as little-endian words");
    for (uint32_t i = 0; i < queued; ++i) {
      bits |= static_cast<uint64_t>(queue[i]) << count;
      count += width;
      const uint32_t word = static_cast<uint32_t>(bits);
      std::memcpy(bytes + filled, &word, 4);
      const int32_t shift = count & 32;  // count stays below 44
      filled += shift >> 3;
      bits >>= shift;
      count -= shift;
    }
    queued = 0;
  };
  // Whole bytes of the accumulator and the local buffer to the writer.
  auto flush = [&] {
    pack();
    while (count >= 8) {
      bytes[filled++] = static_cast<uint8_t>(bits);
      bits >>= 8;
      count -= 8;
    }
    if (filled > 0) out.Write(bytes, filled);
    filled = 0;
  };
  for (;;) {
    // Pixels out of the colour table are found before the span's walk, so
    // the walk itself tests none; it stops at the first of them.
    const uint8_t* const stop = FirstAtOrAbove(cursor, end, ColorLimit);
    while (cursor != stop) {
      bool cleared = false;
      const uint8_t* const chunkStart = cursor;
      const uint8_t* const chunkStop = stop - cursor > kChunk ? cursor + kChunk : stop;
      uint32_t codes = 0;  // written in this chunk
      // The walks make no calls, so their state stays in registers; they
      // leave the loop when the queue is full or the codes are packed early.
      if (flat) {
        // Mostly hits: a well predicted branch is the shortest way.
        while (cursor != chunkStop) {
          const uint32_t c = *cursor++;
          const uint32_t key = (prefix << 8) | c;
          uint32_t slot = prefix ^ THashTable::PixelPart(c);
          const uint32_t code = FindSlot(slots, keys, key, slot);
          if (code != THashTable::Empty) {
            prefix = code;
            continue;
          }
          if (next > rareAbove) [[unlikely]] {
            --cursor;  // the walk below takes this pixel
            break;
          }
          ++codes;
          queue[queued++] = static_cast<uint16_t>(prefix);
          slots[slot] = static_cast<uint16_t>(next);
          keys[next] = key;
          ++next;
          prefix = c;
          if (queued >= kQueue) break;
        }
      }
      while (cursor != chunkStop && queued < kQueue) {
        const uint32_t c = *cursor++;
        const uint32_t key = (prefix << 8) | c;
        uint32_t slot = prefix ^ THashTable::PixelPart(c);
        const uint32_t code = FindSlot(slots, keys, key, slot);
        if (next > rareAbove) [[unlikely]] {
          // The codes widen, or the table is full, at the next code written.
          if (code != THashTable::Empty) {
            prefix = code;
            continue;
          }
          // EmitCode(prefix): the code, then the width rule (never right after a clear here).
          ++codes;
          queue[queued++] = static_cast<uint16_t>(prefix);
          if (next < 4095) {
            pack();
            ++width;
            maxCode = width == 12 ? 4096u : static_cast<uint32_t>(MaxCodeFor(width));
            rareAbove = maxCode < 4094u ? maxCode : 4094u;
            slots[slot] = static_cast<uint16_t>(next);  // where Store would put it
            keys[next] = key;
            ++next;
            prefix = c;
            break;  // the bytes packed go out first
          }
          // The table is full: start afresh instead of assigning 4095 (the
          // tables are emptied outside the walk).
          queue[queued++] = static_cast<uint16_t>(ClearCode);
          pack();
          width = StartCodeWidth;
          maxCode = static_cast<uint32_t>(MaxCodeFor(width));
          rareAbove = maxCode;
          next = static_cast<uint32_t>(FirstFreeCode);
          prefix = c;
          cleared = true;
          break;
        }
        // Whether the string goes on or a code goes out is a coin toss on
        // photos, so both ways run the same instructions without a branch:
        // a hit queues its prefix where the next code will overwrite it,
        // stores its code back where it was, and gives the key to the next
        // code, which no slot holds yet.
        uint32_t none = code != THashTable::Empty ? 0u : ~0u;
        Opaque(none);
        queue[queued] = static_cast<uint16_t>(prefix);
        queued -= none;
        codes -= none;
        slots[slot] = static_cast<uint16_t>(code ^ ((code ^ next) & none));
        keys[next] = key;
        next -= none;
        prefix = CodeOr(code, c);
      }
      // Chunks where at most one pixel in kFlat writes a code take the
      // branching walk.
      flat = static_cast<int64_t>(codes) * kFlat <= cursor - chunkStart;
      if (cleared) table.Reset();
      if (queued >= kQueue) pack();
      if (filled > 2048) {
        out.Write(bytes, filled);
        filled = 0;
      }
    }
    if (stop != end) {
      flush();
      ColorNotInTable();
    }
    if (!Interlaced || !NextInterlacedRow()) break;
    cursor = Cursor;
    end = cursor + RowRemaining;
  }
  flush();
  BitBuffer = static_cast<uint32_t>(bits);
  BitCount = count;
  CodeWidth = width;
  MaxCodeValue = static_cast<int16_t>(maxCode);
  NextFreeCode = static_cast<int16_t>(next);
  Cursor = cursor;
  RowRemaining = 0;
  Prefix = static_cast<int16_t>(prefix);
  EmitCode(Prefix);
}

// ---------------------------------------------------------------------------
// TRLEEncoder

void TRLEEncoder::EncodePixels() {
  WidenAtStart = ClearCode - 1;
  ClearAtStart = MinimumCodeSize <= 3 ? 9 : ClearCode - 2;
  RunCodeLimit = 4095 - FirstFreeCode;
  EmitClear();
  RunPixel = -1;
  int32_t count = 0;
  do {
    const int32_t c = *Cursor++;
    if (c >= ColorLimit) ColorNotInTable();
    if (c == RunPixel) {
      ++count;
      continue;
    }
    if (count > 0) EmitRun(count);
    RunPixel = c;
    count = 1;
  } while (AdvancePixel());
  EmitRun(count);
}

void TRLEEncoder::EmitClear() {
  WidenAt = WidenAtStart;
  ClearLimit = ClearAtStart;
  CodesSinceClear = 0;
  RunTableLength = 0;
  TGIFEncoder::EmitClear();
  CodeWidth = StartCodeWidth;
}

void TRLEEncoder::EmitPlain(int32_t Code) {
  JustCleared = false;
  TGIFEncoder::EmitCode(Code);
  ++CodesSinceClear;
  // Mirrors the decoder: its next free entry is FirstFreeCode + codes - 1,
  // and it widens when that reaches a power of two.
  if (CodesSinceClear >= WidenAt) {
    ++CodeWidth;
    WidenAt += 1 << (CodeWidth - 1);
  }
  if (CodesSinceClear >= ClearLimit) EmitClear();
}

void TRLEEncoder::EmitRun(int32_t Count) {
  if (Count == 1)
    EmitPlain(RunPixel);
  else if (JustCleared)
    RunFromClear(Count);
  else if (RunTableLength >= 2 && RunTablePixel == RunPixel)
    RunWithTable(Count);
  else
    RunByClearOrRepeat(Count);
}

void TRLEEncoder::RunFromClear(int32_t Count) {
  // The k-th code after a clear, written while the decoder is about to define
  // it, expands to k pixels and defines the run of k.
  WidenClearLimit();
  RunTablePixel = RunPixel;
  int32_t n = 1;
  while (Count > 0) {
    if (n == 1) {
      RunTableLength = 1;
      EmitPlain(RunPixel);
      Count -= 1;
    } else if (n <= Count) {
      RunTableLength = n;
      EmitPlain(FirstFreeCode + n - 2);
      Count -= n;
    } else {
      // The shorter remainder still makes the decoder define the run of n.
      ++RunTableLength;
      EmitPlain(Count == 1 ? RunPixel : FirstFreeCode + Count - 2);
      break;
    }
    n = CodesSinceClear == 0 ? 1 : n + 1;
  }
  RestoreClearLimit();
}

void TRLEEncoder::RunWithTable(int32_t Count) {
  const int32_t r = RunTableLength;
  int32_t full = Count / r;
  int32_t rest = Count % r;
  int32_t extra = rest > 0 ? 1 : 0;
  if (CodesSinceClear + full + extra > RunCodeLimit) {
    // The table fills before the run ends; the rest goes out after that clear.
    full = RunCodeLimit - CodesSinceClear;
    rest = Count - full * r;
    extra = CodesForRun(rest, RunCodeLimit) + 1;
  }
  if (CodesForRun(Count, RunCodeLimit) + 1 < full + extra) {
    EmitClear();
    RunFromClear(Count);
    return;
  }
  WidenClearLimit();
  for (int32_t i = 0; i < full; ++i) EmitPlain(FirstFreeCode + r - 2);
  if (rest > 0) {
    if (JustCleared)
      RunFromClear(rest);
    else if (rest == 1)
      EmitPlain(RunPixel);
    else
      EmitPlain(FirstFreeCode + rest - 2);
  }
  RestoreClearLimit();
}

void TRLEEncoder::RunByClearOrRepeat(int32_t Count) {
  const int32_t viaClear = CodesForRun(Count, RunCodeLimit) + 1;  // + the clear code
  if (Count > viaClear) {
    EmitClear();
    RunFromClear(Count);
    return;
  }
  for (int32_t i = 0; i < Count; ++i) EmitPlain(RunPixel);  // ties go to plain codes
}

void TRLEEncoder::RestoreClearLimit() {
  ClearLimit = ClearAtStart;
  if (CodesSinceClear >= ClearLimit) EmitClear();
}

int32_t TRLEEncoder::CodesForRun(int32_t Count, int32_t Limit) {
  const int64_t t = static_cast<int64_t>(Limit) * (Limit + 1) / 2;
  int32_t cost = 0;
  int64_t count = Count;
  if (t > 0) {
    while (t <= count) {
      cost += Limit;
      count -= t;
    }
  }
  if (count > 0) {
    int64_t b = IntegerSqrt(static_cast<int32_t>(count));
    while (b > 0 && b * (b + 1) >= 2 * count) --b;
    while (b * (b + 1) < 2 * count) ++b;
    cost += static_cast<int32_t>(b);
  }
  return cost;
}

int32_t TRLEEncoder::IntegerSqrt(int32_t X) {
  if (X < 2) return X;
  int32_t r = 1;
  for (int32_t x = X; x > 0; x /= 4) r *= 2;
  for (;;) {
    const int32_t next = (X / r + r) / 2;
    if (next == r || next == r + 1) return r;
    r = next;
  }
}

}  // namespace gif
