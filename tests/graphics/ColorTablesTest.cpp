// Table conversions against a byte-by-byte model, for every count that
// reaches the eight- and four-at-a-time steps and their tails, in place and
// not.

#include "platform/graphics/ColorTables.h"
#include "platform/graphics/QuadTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

TEST(ColorTables, ConversionsMatchTheByteModel) {
  for (size_t count = 0; count <= 29; ++count) {
    std::vector<uint8_t> in(4 * count);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> cleared(in.size()), swapped(in.size());
    for (size_t i = 0; i < count; ++i) {
      for (size_t b = 0; b < 3; ++b) cleared[4 * i + b] = in[4 * i + b];
      swapped[4 * i] = in[4 * i + 2];
      swapped[4 * i + 1] = in[4 * i + 1];
      swapped[4 * i + 2] = in[4 * i];
    }
    std::vector<uint8_t> out(in.size(), 0xEE);
    platform::CopyColorsClearingFourth(in.data(), out.data(), count);
    EXPECT_EQ(out, cleared) << count;
    platform::CopyColorsSwappingRedBlue(in.data(), out.data(), count);
    EXPECT_EQ(out, swapped) << count;
    std::vector<uint8_t> same = in;
    platform::CopyColorsSwappingRedBlue(same.data(), same.data(), count);
    EXPECT_EQ(same, swapped) << count;
  }
}

}  // namespace

// A surface's table holds what a depth of 8 bits allows and no more; grown,
// its new entries take the fill; equal tables are equal in the entries used.
TEST(ColorTables, QuadTableIsBoundedAndComparesEntriesInUse) {
  using platform::gdi::QuadTable;
  QuadTable t;
  t.assign(1000, 0x123456);
  EXPECT_EQ(t.size(), QuadTable::kCapacity);
  EXPECT_EQ(std::count(t.begin(), t.end(), 0x123456u), 256);
  const std::vector<uint32_t> many(300, 7);
  t.assign(many.begin(), many.end());
  EXPECT_EQ(t.size(), QuadTable::kCapacity);

  QuadTable a{1, 2, 3};
  a.resize(5, 9);
  EXPECT_EQ(std::vector<uint32_t>(a.begin(), a.end()), (std::vector<uint32_t>{1, 2, 3, 9, 9}));
  a.resize(2);
  QuadTable b = a;
  EXPECT_EQ(b, (QuadTable{1, 2}));
  b.resize(3, 0);
  EXPECT_FALSE(b == a);
  a.resize(3, 0);
  EXPECT_EQ(a, b);
}

// Copies share the entries until one is written to; the others keep theirs.
TEST(ColorTables, QuadTableCopiesKeepTheirEntriesWhenOneIsWritten) {
  using platform::gdi::QuadTable;
  QuadTable a{10, 20, 30};
  const QuadTable b = a;
  QuadTable c = b;
  c[1] = 99;
  c.resize(4, 7);
  EXPECT_EQ(std::vector<uint32_t>(b.begin(), b.end()), (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(std::vector<uint32_t>(c.begin(), c.end()), (std::vector<uint32_t>{10, 99, 30, 7}));
  std::fill_n(a.Overwrite(2), 2, 5u);
  EXPECT_EQ(a, (QuadTable{5, 5}));
  EXPECT_EQ(b, (QuadTable{10, 20, 30}));
  QuadTable mono = QuadTable::BlackAndWhite();
  mono[0] = 0x123456;
  EXPECT_EQ(QuadTable::BlackAndWhite(), (QuadTable{0x000000, 0xFFFFFF}));
}
