/*
 * Tests for the GIF encoders and their hash table. Each test encodes one frame with EncodeFrame or
 * an encoder object, then reads the image data back with ReadImageData, which reports the code
 * size, every code with its bit width, the decoded pixels, and whether an end code and a block
 * terminator were seen. The LZW encoder is also compared byte for byte with giflib's encoder on
 * the same pixels, while the interlace and bad-colour tests run for both LZW and RLE.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "CodeReader.h"
#include "EncodeHelpers.h"
#include "Giflib.h"
#include "gif/decode/Items.h"
#include "gif/encode/Encoders.h"

namespace gif {
namespace {

using test::EncodeFrame;
using test::Kind;
using test::ReadImageData;

// GIF's smallest code size is 2 even for two colours, so the clear code is 4 and the end code 5;
// the end code comes out as the first 4-bit code because the width has grown by then.
TEST(LzwEncoder, OneBitFrameUsesCodeSizeTwo) {
  const auto data = EncodeFrame(Kind::LZW, 1, 4, 1, false, {0, 1, 0, 1}, 2);
  const auto read = ReadImageData(data);
  EXPECT_EQ(read.CodeSize, 2);
  // clear 4, then 0 and 1 (defining 6 = "01" and 7 = "10"), then 6, end 5.
  EXPECT_EQ(read.Codes, (std::vector<int>{4, 0, 1, 6, 5}));
  EXPECT_EQ(read.Widths, (std::vector<int>{3, 3, 3, 3, 4}));
  EXPECT_TRUE(read.Terminated);
  EXPECT_EQ(read.Consumed, data.size());
}

// Three 9-bit codes make 27 bits, rounded up to 4 bytes; with the code size byte, the block length
// byte and the terminator that is 7 bytes.
TEST(LzwEncoder, OnePixelFrame) {
  const auto data = EncodeFrame(Kind::LZW, 8, 1, 1, false, {200});
  // code size, one sub-block of 27 bits in 4 bytes, terminator.
  ASSERT_EQ(data.size(), 7u);
  EXPECT_EQ(data[0], 8);
  EXPECT_EQ(data[1], 4);
  EXPECT_EQ(data[6], 0);
  EXPECT_EQ(ReadImageData(data).Codes, (std::vector<int>{256, 200, 257}));
}

// Codes[0] is the clear, so Codes[1] is the first pixel.
TEST(LzwEncoder, WidthGrowsAfterTheCodeEmittedAtNextFree512) {
  const auto pixels = test::DistinctPairs(400, 256);
  const auto read = ReadImageData(EncodeFrame(Kind::LZW, 8, 400, 1, false, pixels));
  ASSERT_EQ(read.Error, "");
  EXPECT_EQ(read.Pixels, pixels);
  // Code k after the clear is written while the next free code is 257 + k.
  EXPECT_EQ(read.Widths[0], 9);
  EXPECT_EQ(read.Widths[255], 9);
  EXPECT_EQ(read.Widths[256], 10);
  EXPECT_EQ(read.Codes[1], pixels[0]);
}

// Code 3838 goes out while the next free code is 257 + 3838 = 4095, so the encoder clears instead
// of assigning 4095; together with the opening clear that makes two clears.
TEST(LzwEncoder, ClearsAfterCode4094InsteadOfAssigning4095) {
  const auto pixels = test::DistinctPairs(5000, 256);
  const auto read = ReadImageData(EncodeFrame(Kind::LZW, 8, 5000, 1, false, pixels));
  ASSERT_EQ(read.Error, "");
  EXPECT_EQ(read.Pixels, pixels);
  // Code 3838 is emitted while 4095 would be next; a clear follows at 12 bits.
  EXPECT_NE(read.Codes[3838], 256);
  EXPECT_EQ(read.Codes[3839], 256);
  EXPECT_EQ(read.Widths[3839], 12);
  EXPECT_EQ(read.Widths[3840], 9);
  EXPECT_EQ(std::count(read.Codes.begin(), read.Codes.end(), 256), 2);
  EXPECT_EQ(*std::max_element(read.Widths.begin(), read.Widths.end()), 12);
}

// StreamRows lists source rows in the order the stream holds them: every 8th row from 0, every 8th
// from 4, every 4th from 2, then every 2nd from 1. For height 5 that is 0, 4, 2, 1, 3.
struct InterlaceCase {
  int Height;
  std::vector<uint8_t> StreamRows;
};

class InterlacedRows : public ::testing::TestWithParam<std::tuple<Kind, InterlaceCase>> {};

TEST_P(InterlacedRows, WalksThePassesFromNaturalOrder) {
  const auto [kind, c] = GetParam();
  std::vector<uint8_t> pixels;  // two pixels per row, both the row number
  for (int r = 0; r < c.Height; ++r) pixels.insert(pixels.end(), {uint8_t(r), uint8_t(r)});
  const auto read = ReadImageData(EncodeFrame(kind, 8, 2, c.Height, true, pixels));
  ASSERT_EQ(read.Error, "");
  std::vector<uint8_t> rows;
  // Every other pixel is taken because each row is two pixels wide.
  for (size_t i = 0; i < read.Pixels.size(); i += 2) rows.push_back(read.Pixels[i]);
  EXPECT_EQ(rows, c.StreamRows);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, InterlacedRows,
    ::testing::Combine(::testing::Values(Kind::LZW, Kind::RLE),
                       ::testing::Values(InterlaceCase{1, {0}}, InterlaceCase{2, {0, 1}},
                                         InterlaceCase{3, {0, 2, 1}}, InterlaceCase{4, {0, 2, 1, 3}},
                                         InterlaceCase{5, {0, 4, 2, 1, 3}},
                                         InterlaceCase{9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
                                         InterlaceCase{12, {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9, 11}})),
    [](const auto& info) {
      // Test names join the encoder kind and the height, so every combination gets a distinct
      // name.
      return std::string(test::KindName(std::get<0>(info.param))) + "Height" +
             std::to_string(std::get<1>(info.param).Height);
    });

class ColorNotInTable : public ::testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(ColorNotInTable, RaisesAndLeavesATruncatedImage) {
  const auto [kind, at] = GetParam();
  std::vector<uint8_t> pixels(3000);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 3);
  // The table has colours 0 to 2, so 3 is out of range and the encoder must throw when it reaches
  // that pixel.
  pixels[at] = 3;  // equal to the colour count of a 3-colour table
  platform::TMemoryStream out;
  std::unique_ptr<TGIFEncoder> encoder;
  if (kind == Kind::LZW)
    encoder = std::make_unique<TLZWEncoder>();
  else
    encoder = std::make_unique<TRLEEncoder>();
  try {
    encoder->Encode(out, 2, 100, 30, false, pixels.data(), 3);
    FAIL() << "no exception";
  } catch (const GIFException& e) {
    EXPECT_EQ(e.Message, "Color not in color table");
  }
  // The code size byte is written before any pixel is checked, so it is there even when the first
  // pixel fails.
  ASSERT_GE(out.Size(), 1);
  EXPECT_EQ(out.Memory()[0], 2);
  const auto read = ReadImageData(out.Memory(), static_cast<size_t>(out.Size()));
  // The output stops where the exception was thrown: neither the end code nor the block terminator
  // was written.
  EXPECT_FALSE(read.Terminated);
  EXPECT_FALSE(read.SawEnd);
  if (at == 0) {
    EXPECT_EQ(out.Size(), 1);  // only the clear code is in the bit buffer
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, ColorNotInTable,
                         ::testing::Combine(::testing::Values(Kind::LZW, Kind::RLE),
                                            ::testing::Values(0, 1, 2500)));

TEST(LzwEncoder, WritesGiflibsBytesOnFlatAndNoisyStretches) {
  // Rows of long flat runs, noise, gradients and short repeats, so that the
  // encoder's walk changes kind within rows and around clears and widenings.
  struct Case {
    int Bits, Width, Height;
    bool Interlaced;
  };
  for (const Case c : {Case{8, 3000, 40, false}, Case{8, 1001, 61, true}, Case{4, 2500, 30, false},
                       Case{1, 4099, 9, false}}) {
    // Seeding with the width makes each case's pixels the same on every run.
    std::mt19937 rng(static_cast<uint32_t>(c.Width));
    const int colors = 1 << c.Bits;
    std::vector<uint8_t> pixels;
    while (pixels.size() < static_cast<size_t>(c.Width) * c.Height) {
      const size_t length = 1 + rng() % 6000;
      const int kind = static_cast<int>(rng() % 4);
      const int base = static_cast<int>(rng() % colors);
      for (size_t i = 0; i < length; ++i) {
        // The four stretch kinds are one flat colour, noise, a ramp that steps every 7 pixels, and
        // a repeat of three values; masking with colors - 1 keeps each value inside the table.
        const int v = kind == 0 ? base
                      : kind == 1 ? static_cast<int>(rng())
                      : kind == 2 ? base + static_cast<int>(i / 7)
                                  : base + static_cast<int>(i % 3);
        pixels.push_back(static_cast<uint8_t>(v & (colors - 1)));
      }
    }
    // The last stretch usually overshoots the frame and is cut to width times height.
    pixels.resize(static_cast<size_t>(c.Width) * c.Height);
    const auto expected = test::GiflibImageData(c.Width, c.Height, c.Bits, c.Interlaced, pixels);
    // An empty result means giflib itself failed, which would make the comparison meaningless.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(EncodeFrame(Kind::LZW, c.Bits, c.Width, c.Height, c.Interlaced, pixels, colors), expected)
        << c.Bits << " bits, " << c.Width << " x " << c.Height;
  }
}

// With no pixels there is no clear code, only the end code.
TEST(LzwEncoder, EmptyFrameWritesOnlyTheEndCode) {
  const auto read = ReadImageData(EncodeFrame(Kind::LZW, 8, 0, 0, false, {}));
  EXPECT_EQ(read.Codes, (std::vector<int>{257}));
  EXPECT_TRUE(read.Terminated);
}

TEST(HashTable, SlotsStayInTheTableAndTheProbeWalksEverySlot) {
  for (uint32_t key = 0; key < (1u << 20); ++key) {
    const int32_t slot = THashTable::SlotOf(key);
    ASSERT_TRUE(slot >= 0 && slot < THashTable::SlotCount) << key;
  }
  std::vector<bool> seen(THashTable::SlotCount, false);
  int32_t slot = 5000;
  // Starting at slot 5000, NextSlot must come back to 5000 after exactly SlotCount steps and visit
  // every slot once, so a probe always reaches an empty slot if one exists.
  for (int32_t i = 0; i < THashTable::SlotCount; ++i, slot = THashTable::NextSlot(slot)) seen[slot] = true;
  EXPECT_EQ(slot, 5000);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), THashTable::SlotCount);
}

TEST(HashTable, StoresAndFindsWhenHomeSlotsCrowdAcrossTheWrap) {
  // 4089 keys (a full string table) whose home slots are the last 200: the
  // probe walks run long and wrap around to slot 0.
  std::vector<uint32_t> keys;
  // One key past the 4089 is collected and kept out of the table to check that a missing key gives
  // -1.
  for (uint32_t key = 0; keys.size() < 4090 && key < (1u << 20); ++key)
    if (THashTable::SlotOf(key) >= THashTable::SlotCount - 200) keys.push_back(key);
  ASSERT_EQ(keys.size(), 4090u);
  const uint32_t absent = keys.back();
  keys.pop_back();
  auto table = std::make_unique<THashTable>();
  // Values are masked to 12 bits, the range of LZW codes.
  for (size_t i = 0; i < keys.size(); ++i) table->Store(keys[i], static_cast<int16_t>(i & 0xFFF));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table->Find(keys[i]), int16_t(i & 0xFFF)) << i;
  EXPECT_EQ(table->Find(absent), -1);
  table->Reset();
  EXPECT_EQ(table->Find(keys[0]), -1);
}

}  // namespace
}  // namespace gif
