// The LZW decoder of GIF image data: variable-width codes of up to 12 bits,
// least significant bit first, packed into data sub-blocks.
//
// Pixels are decoded in stream order into one linear buffer (the frame's own
// when it is not interlaced). While the string table is sound, every code
// knows where its string already stands (in that buffer, or for a single
// value in a table of all values) and how long it is, so the string is
// copied forwards in one go, one value or many, without a branch between
// the two. Damaged data (codes that are not yet in the table, end codes
// taken as values) can make the table unsound; from then until the next
// clear code the prefix chains are walked one value at a time with the
// checks for circular entries.

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/decode/Interlace.h"
#include "platform/rtl/ScopeExit.h"

namespace gif {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;

static_assert(std::endian::native == std::endian::little, "codes are gathered as little-endian words");

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;  // the machine is little-endian, like the bit order of the codes
}

// Copies Count bytes forwards; Source ends at or before Dest.
inline void CopyString(uint8_t* Dest, const uint8_t* Source, uint32_t Count) {
  if (Count >= 8) {
    uint32_t i = 0;
    for (; i + 8 <= Count; i += 8) std::memcpy(Dest + i, Source + i, 8);
    if (i < Count) std::memcpy(Dest + Count - 8, Source + Count - 8, 8);
  } else if (Count >= 4) {
    std::memcpy(Dest, Source, 4);
    std::memcpy(Dest + Count - 4, Source + Count - 4, 4);
  } else {
    for (uint32_t i = 0; i < Count; ++i) Dest[i] = Source[i];
  }
}

// Every byte value at its own index, with room behind the last for a
// 16-byte load: the string of each single-value code.
constexpr std::array<uint8_t, 256 + 16> kValues = [] {
  std::array<uint8_t, 256 + 16> values{};
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i);
  return values;
}();

// The strings and EntryInfo of the single-value codes, up to the largest
// clear code; each decoder copies in those below its own. Only a value's
// low byte counts.
struct SingleValues {
  std::array<const uint8_t*, 2048> Strings;
  std::array<uint32_t, 2048> Infos;
};
constexpr SingleValues kSingleValues = [] {
  SingleValues values{};
  for (size_t i = 0; i < 2048; ++i) {
    values.Strings[i] = kValues.data() + (i & 0xFF);
    values.Infos[i] = 1;  // the length
  }
  return values;
}();

// An entry's length, prefix code and last value in one word: lengths stay
// below 4096 (an entry's string is at most one value longer than the
// entries before it), codes fit 12 bits. Entries defined while the table
// is sound keep no last value: it stands in the output at the string's
// end. The others have length 0 and keep it.
inline uint32_t EntryInfo(uint32_t Length, uint32_t Prefix, uint32_t Suffix) {
  return (Length & 0xFFFu) | (Prefix & 0xFFFu) << 12 | (Suffix & 0xFFu) << 24;
}
inline uint32_t LengthOf(uint32_t Info) { return Info & 0xFFFu; }
inline uint32_t PrefixOf(uint32_t Info) { return (Info >> 12) & 0xFFFu; }
inline uint32_t SuffixOf(uint32_t Info) { return Info >> 24; }

// State of one DecodePixels call. Fixed arrays only: no allocation per code.
class LZWDecoder {
public:
  LZWDecoder(TGIFSubImage& Frame, platform::TStream& Stream, int MinimumCodeSize)
      : frame_(Frame), stream_(Stream) {
    position_ = Stream.Position();
    size_ = Stream.Size();
    min_code_size_ = MinimumCodeSize;
    clear_code_ = 1 << MinimumCodeSize;
    end_code_ = clear_code_ + 1;
    code_width_ = MinimumCodeSize + 1;
    next_free_code_ = clear_code_ + 2;
    code_limit_ = 2 * clear_code_;
  }

  // Fills Count pixels of Out in stream order; once the data end or the end
  // code comes, the pixels not reached get FillValue.
  void Fill(uint8_t* Out, uint32_t Count, uint8_t FillValue);

  // One value more, discarded: for well-formed data this reads the end code
  // and skips whatever sub-blocks are left, up to the block terminator.
  void Finish() {
    if (sp_ > 0) {
      --sp_;
      return;
    }
    if (pending_) return;  // the last string ran past the frame's end
    NextDecodedValue();
  }

  // After the last pixel: data that the end code did not close are skipped
  // up to the block terminator, so that the next block is read from its
  // start. Whole sub-blocks skipped are reported.
  void SkipSurplus() {
    if (data_exhausted_) return;
    data_exhausted_ = true;
    if (SkipRemainingBlocks() > 0) frame_.ReportWarning(1, msg::SurplusDataSkipped);
  }

private:
  static uint32_t Mask(int Width) { return (1u << Width) - 1; }

  int ReadCodeBits(int Width) {
    if (fresh_start_) [[unlikely]] {
      fresh_start_ = false;
      return clear_code_;
    }
    // Note >=: a code that ends exactly at the last buffered bit already
    // fetches the next sub-block.
    if (bit_position_ + Width >= bit_limit_) [[unlikely]] {
      if (!Refill()) return -1;
      // Sub-blocks shorter than a code: a code of 9 bits or more can span
      // three sub-blocks of one byte.
      while (bit_position_ + Width > bit_limit_ && !data_exhausted_)
        if (!Refill()) return -1;
    }
    // Four bytes always hold a code of up to 12 bits at any bit offset;
    // bytes past the code's last one are masked off (the buffer has room).
    const uint32_t v = Load32(buffer_.data() + (bit_position_ >> 3));
    const int code = static_cast<int>((v >> (bit_position_ & 7)) & Mask(Width));
    bit_position_ += Width;
    return code;
  }

  // Reads the next sub-block behind the two bytes carried over (a refill
  // comes with at most 12 bits unread, which lie in the last two bytes);
  // false when no more bits can come. After the block terminator the
  // carried bytes (and whatever the buffer held beyond them) still serve
  // one code.
  [[gnu::noinline]] bool Refill() {
    if (data_exhausted_) {
      if (bit_position_ >= bit_limit_) frame_.ReportWarning(1, msg::BitBufferUnderrun);
      return false;
    }
    buffer_[0] = buffer_[static_cast<size_t>(buffer_fill_ - 2)];
    buffer_[1] = buffer_[static_cast<size_t>(buffer_fill_ - 1)];
    uint8_t size_byte = 0;
    if (stream_.Read(&size_byte, 1) != 1) return false;  // the stream ended: stop quietly
    ++position_;
    int size = size_byte;
    if (size == 0) {
      data_exhausted_ = true;
    } else {
      const int64_t left = size_ - position_;
      if (left < size) {
        // A truncated file: use what is there, the next size read ends it.
        frame_.ReportWarning(1, msg::PrematureEnd);
        size = left > 0 ? static_cast<int>(left) : 0;
      }
      if (size != 0) {
        ReadExact(stream_, buffer_.data() + 2, size);
        position_ += size;
      }
    }
    buffer_fill_ = size + 2;
    bit_position_ = bit_position_ - bit_limit_ + 16;
    bit_limit_ = buffer_fill_ * 8;
    return true;
  }

  void Push(int Value) {
    // Damaged data can chain prefixes into a cycle; a sound string is never
    // longer than the table, so a full stack means the table is circular.
    if (sp_ >= kStackSize) RaiseGIFError(msg::CircularTableEntry);
    stack_[static_cast<size_t>(sp_++)] = Value;
  }

  // The table as the chain walk sees it: a clear code empties every entry
  // from the clear code up (prefix and value 0), and entries are defined in
  // order, so an entry that is not yet defined reads as empty.
  bool Defined(int Code) const { return Code >= clear_code_ + 2 && Code < next_free_code_; }

  void Clear() {
    code_width_ = min_code_size_ + 1;
    code_limit_ = 2 * clear_code_;
    next_free_code_ = clear_code_ + 2;
    sp_ = 0;
  }

  // The code after a clear code (a run of clear codes counts as one).
  int FirstAfterClear() {
    do {
      first_value_ = previous_code_ = ReadCodeBits(code_width_);
    } while (first_value_ == clear_code_);
    // Delivered unexamined: real files put the end code (or an undefined
    // code) right after a clear code, and it is taken as a pixel value.
    sound_ = first_value_ >= 0 && first_value_ < clear_code_;
    if (sound_) {
      last_start_ = position_in_output_;
      last_length_ = 1;
    }
    return first_value_;
  }

  // The data code Code by walking its prefix chain onto the stack; returns
  // the string's first value and leaves the rest on the stack.
  int WalkDataCode(int code) {
    const int in_code = code;
    // Lenient for damaged data: a code above the next free code is taken
    // like the code being defined, the previous string plus its first value.
    if (code >= next_free_code_) {
      Push(first_value_);
      code = previous_code_;
    }
    while (code >= clear_code_) {
      const bool defined = Defined(code);
      const uint32_t info = defined ? info_[static_cast<size_t>(code)] : 0;
      const uint32_t length = LengthOf(info);
      Push(length != 0 ? string_[static_cast<size_t>(code)][length - 1] : static_cast<int>(SuffixOf(info)));
      const int prefix = static_cast<int>(PrefixOf(info));
      if (prefix == code) RaiseGIFError(msg::CircularTableEntry);
      code = prefix;
    }
    first_value_ = code;  // a single value is its own string
    Push(first_value_);
    Define();
    previous_code_ = in_code;
    return stack_[static_cast<size_t>(--sp_)];
  }

  int NextDecodedValue() {
    const int code = ReadCodeBits(code_width_);
    if (code < 0) [[unlikely]]
      return code;
    return DecodeValue(code);
  }

  // The first value of Code's string (the rest left on the stack), or -2 for
  // the end code.
  int DecodeValue(int code) {
    if (code < clear_code_) {
      first_value_ = code;
      Define();
      previous_code_ = code;
      last_start_ = position_in_output_;
      last_length_ = 1;
      return code;
    }
    if (code == clear_code_) {
      Clear();
      return FirstAfterClear();
    }
    if (code == end_code_) {
      EndCode();
      return -2;
    }
    sound_ = false;
    return WalkDataCode(code);
  }

  void EndCode() {
    if (!data_exhausted_) SkipRemainingBlocks();
    data_exhausted_ = true;
  }

  // The new entry: the previous string plus the first value of this one.
  // While the table is sound the entry's string stands in the output right
  // where the previous string began.
  void Define() {
    if (next_free_code_ <= kTableSize - 1) {
      const size_t e = static_cast<size_t>(next_free_code_);
      string_[e] = out_ + last_start_;
      // While sound, the first value goes out right behind the previous
      // string (Fill writes it next), so the entry's string stands whole.
      info_[e] = sound_ ? EntryInfo(last_length_ + 1, static_cast<uint32_t>(previous_code_), 0)
                        : EntryInfo(0, static_cast<uint32_t>(previous_code_), static_cast<uint32_t>(first_value_));
      ++next_free_code_;
      if (next_free_code_ >= code_limit_ && code_limit_ <= kTableSize - 1) {
        code_limit_ *= 2;
        ++code_width_;
      }
    }
  }

  // Returns the number of data bytes skipped.
  int64_t SkipRemainingBlocks() {
    int64_t skipped = 0;
    uint8_t size = 0;
    while (stream_.Read(&size, 1) == 1 && size != 0) {
      stream_.Seek(size, platform::TSeekOrigin::soCurrent);
      skipped += size;
    }
    return skipped;
  }

  TGIFSubImage& frame_;
  platform::TStream& stream_;
  int64_t position_ = 0;
  int64_t size_ = 0;
  int min_code_size_ = 0;
  int clear_code_ = 0;
  int end_code_ = 0;
  int code_width_ = 0;
  int next_free_code_ = 0;
  int code_limit_ = 0;
  int first_value_ = 0;
  int previous_code_ = 0;
  int sp_ = 0;
  int buffer_fill_ = 2;
  int bit_position_ = 0;
  int bit_limit_ = 0;
  bool data_exhausted_ = false;
  bool fresh_start_ = true;
  // The table is sound: every defined entry's prefix is an earlier entry or
  // a single value, so string_ and info_ locate its string.
  bool sound_ = false;
  bool pending_ = false;  // the last string did not fit into the output
  uint32_t position_in_output_ = 0;
  uint32_t last_start_ = 0;   // where the previous code's string begins in the output
  uint32_t last_length_ = 0;  // and its length
  uint8_t* out_ = nullptr;     // where Fill decodes to
  // By code: where the string stands and its EntryInfo. Single values are
  // set up in Fill; one slot more takes the writes the pixel loop makes,
  // without a branch, once the table is full.
  std::array<const uint8_t*, kTableSize + 1> string_;
  std::array<uint32_t, kTableSize + 1> info_;
  std::array<int32_t, kStackSize> stack_;
  std::array<uint8_t, 257 + 2 + 3> buffer_{};  // 2 carried + 255 read, + 3 for the 4-byte gather
};

void LZWDecoder::Fill(uint8_t* Out, uint32_t Count, uint8_t FillValue) {
  uint32_t o = 0;
  // Strings of up to 16 bytes are copied 16 bytes at a time, which may write
  // a few bytes past the string's end; those are written again by the
  // strings that follow. Whatever decoding does not reach, however it stops,
  // gets the fill value: Out need not be filled beforehand.
  struct Repair {
    uint8_t* out;
    const uint32_t& o;
    uint32_t count;
    uint8_t fill;
    ~Repair() {
      if (o < count) std::memset(out + o, fill, count - o);
    }
  } repair{Out, o, Count, FillValue};

  out_ = Out;
  const int clear = clear_code_;
  std::memcpy(string_.data(), kSingleValues.Strings.data(), static_cast<size_t>(clear) * sizeof string_[0]);
  std::memcpy(info_.data(), kSingleValues.Infos.data(), static_cast<size_t>(clear) * sizeof info_[0]);
  if (fresh_start_) {
    // The tables start as after a clear code, which is not read.
    fresh_start_ = false;
    position_in_output_ = 0;
    Clear();
    const int value = FirstAfterClear();
    if (value < 0) return;
    Out[o++] = static_cast<uint8_t>(value);
  }
  while (o < Count) {
    int code = -1;
    if (sound_) {
      // Codes whose strings stand in the output (or in kValues) already, with
      // the decoder's state in locals; the others, and the calls, are left
      // to the general way below.
      uint8_t* dest = Out + o;
      uint8_t* const end = Out + Count;
      const uint8_t* last = Out + last_start_;  // the previous string, which ends at dest
      int position = bit_position_, width = code_width_;
      const int limit = bit_limit_;
      int stop = limit - width;  // a code read from below here leaves a bit for the next
      uint32_t mask = Mask(width);
      int next_free = next_free_code_, code_limit = code_limit_;
      // The next entry's EntryInfo: the previous string's length + 1 and its
      // code. (No masks: the table is sound, its lengths stay below 4096.)
      uint32_t prefix_info = static_cast<uint32_t>(dest - last + 1) | static_cast<uint32_t>(previous_code_) << 12;
      // The next free code that widens the codes, or once they are 12 bits
      // the one past the spare slot, which a full table steps back from.
      auto widen_at_for = [](int limit) { return limit <= kTableSize - 1 ? limit : kTableSize + 1; };
      int widen_at = widen_at_for(code_limit);
      const uint8_t* const first_last = last;
      // The new entry: the previous string plus the first value of this one,
      // which goes out right behind it. A full table takes it in its spare
      // slot and stays full.
      auto define = [&] {
        const size_t e = static_cast<size_t>(next_free);
        string_[e] = last;
        info_[e] = prefix_info;
        if (++next_free >= widen_at) [[unlikely]] {
          if (next_free > kTableSize) {
            next_free = kTableSize;
          } else {
            code_limit *= 2;
            widen_at = widen_at_for(code_limit);
            ++width;
            mask = Mask(width);
            stop = limit - width;
          }
        }
      };
      while (dest != end && position < stop) {
        const int c = static_cast<int>((Load32(buffer_.data() + (position >> 3)) >> (position & 7)) & mask);
        position += width;
        if (c < next_free && static_cast<unsigned>(c - clear) >= 2u) [[likely]] {
          // The string ends at or before Dest, so the bytes that matter are
          // loaded before anything is stored over them.
          const uint8_t* const source = string_[static_cast<size_t>(c)];
          const uint32_t length = LengthOf(info_[static_cast<size_t>(c)]);
          define();
          last = dest;
          if (length <= 16 && end - dest >= 16) {
            uint64_t a, b;
            std::memcpy(&a, source, 8);
            std::memcpy(&b, source + 8, 8);
            std::memcpy(dest, &a, 8);
            std::memcpy(dest + 8, &b, 8);
            dest += length;
            prefix_info = (length + 1) | static_cast<uint32_t>(c) << 12;
            continue;
          }
          const uint32_t room = static_cast<uint32_t>(end - dest);
          if (length > room) pending_ = true;  // the rest would stay unread
          const uint32_t n = length < room ? length : room;
          CopyString(dest, source, n);
          dest += n;
        } else if (c == next_free) {
          // The code being defined: the previous string plus its own first value.
          const uint8_t* const source = last;
          const uint32_t known = static_cast<uint32_t>(dest - last);
          const uint8_t first = *source;
          define();
          last = dest;
          const uint32_t room = static_cast<uint32_t>(end - dest);
          if (known < 16 && room >= 16) {
            uint64_t a, b;
            std::memcpy(&a, source, 8);
            std::memcpy(&b, source + 8, 8);
            std::memcpy(dest, &a, 8);
            std::memcpy(dest + 8, &b, 8);
            dest[known] = first;
            dest += known + 1;
          } else {
            if (known + 1 > room) pending_ = true;
            CopyString(dest, source, known < room ? known : room);
            if (known < room) dest[known] = first;
            dest += known < room ? known + 1 : room;
          }
        } else {
          code = c;
          break;
        }
        prefix_info = static_cast<uint32_t>(dest - last + 1) | static_cast<uint32_t>(c) << 12;
      }
      bit_position_ = position;
      code_width_ = width;
      next_free_code_ = next_free;
      code_limit_ = code_limit;
      previous_code_ = static_cast<int>(prefix_info >> 12);
      if (last != first_last) first_value_ = *last;  // the first value of the last string
      last_start_ = static_cast<uint32_t>(last - Out);
      last_length_ = static_cast<uint32_t>(dest - last);
      o = static_cast<uint32_t>(dest - Out);
      if (o >= Count) break;
    }
    if (code < 0) {
      // The code comes after a sub-block, or the table is unsound.
      code = ReadCodeBits(code_width_);
      if (code < 0) return;
      if (sound_ && bit_position_ < bit_limit_ && code <= next_free_code_ && (code < clear || code >= clear + 2)) {
        // One that the loop above takes, read whole from the new sub-block:
        // put back for it.
        bit_position_ -= code_width_;
        continue;
      }
    }
    position_in_output_ = o;
    const int value = DecodeValue(code);
    if (value < 0) return;
    Out[o++] = static_cast<uint8_t>(value);
    while (sp_ > 0 && o < Count) Out[o++] = static_cast<uint8_t>(stack_[static_cast<size_t>(--sp_)]);
  }
}

}  // namespace

void TGIFSubImage::DecodePixels(platform::TStream& Stream) {
  AllocatePixels();
  const uint8_t fill =
      HasTransparency && ControlExtension != nullptr ? ControlExtension->TransparentColorIndex() : 0;
  // The decoder gives the pixels it does not reach the fill value; until it
  // has run, this does.
  bool decoded = false;
  const auto fillAll = platform::ScopeExit([&] {
    if (!decoded && Pixels && PixelBytes > 0) std::memset(Pixels.get(), fill, static_cast<size_t>(PixelBytes));
  });

  uint8_t code_size = 0;
  if (Stream.Read(&code_size, 1) != 1) return;  // no image data: the fill value stays
  // Above 11 the clear code would lie beyond the 4096-entry tables.
  if (code_size > 11) RaiseGIFError(msg::CodeSizeTooLarge);

  LZWDecoder decoder(*this, Stream, code_size);
  const uint32_t width = ImageDescriptor.ImageWidth;
  const uint32_t height = ImageDescriptor.ImageHeight;
  uint8_t* pixels = Pixels.get();
  const uint32_t count = static_cast<uint32_t>(PixelBytes);
  std::unique_ptr<uint8_t[]> rows;  // kept while the decoder may still define entries in it
  if (pixels != nullptr) {
    if (!IsInterlaced()) {
      decoded = true;  // the decoder fills what it does not reach, also when it throws
      decoder.Fill(pixels, count, fill);
    } else {
      // Decoded in stream order, then each row put in its place.
      rows.reset(new uint8_t[count]);
      decoder.Fill(rows.get(), count, fill);
      const uint8_t* from = rows.get();
      for (const TInterlacePass& pass : InterlacePasses)
        for (uint32_t row = static_cast<uint32_t>(pass.Start); row < height; row += static_cast<uint32_t>(pass.Step)) {
          std::memcpy(pixels + static_cast<size_t>(row) * width, from, width);
          from += width;
        }
      decoded = true;  // the passes cover every row once
    }
  }
  decoder.Finish();
  decoder.SkipSurplus();
}

}  // namespace gif
