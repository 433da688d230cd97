// The codec against its own earlier output: digests of what the decoder
// makes of the corpus, the suite, synthetic extremes and damaged mutants of
// them, and of the bytes the encoders write, compared with golden digests
// recorded before the codec was reworked for speed. Any change a caller could
// observe (pixels, warnings, errors, stream position, encoded bytes) shows up
// as a differing digest. PELLISTO_WRITE_GOLDEN=1 rewrites the golden file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "gif/decode/ColorMap.h"
#include "gif/decode/Extensions.h"
#include "tests/gif/decode/GifTestUtil.h"

namespace {

using giftest::Bytes;

// kShared ends in a slash, so folder and file names can be appended directly.
const std::string kGolden = std::string(PELLISTO_SOURCE_DIR) + "/tests/conformance/golden/codec.txt";
const std::string kShared = std::string(PELLISTO_SHARED_DIR) + "/";

// Digest is 64-bit FNV-1a with its usual offset basis and prime, folding in one byte at a time.
struct Digest {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a
  void Add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
  // A newline follows each string, so "ab" then "c" hashes differently from "a" then "bc".
  void Add(const std::string& s) {
    Add(s.data(), s.size());
    Add("\n", 1);
  }
  // The eight bytes are hashed in the host's byte order, so the digests assume the same byte order
  // as the recording host.
  void Add(int64_t v) { Add(&v, sizeof v); }
  std::string Hex() const {
    // Sixteen hex digits and the terminator need 17 characters.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
  }
};

// A file that cannot be opened gives empty Bytes.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Only names longer than four characters ending in lower-case ".gif" are kept. Sorting makes the
// order, and so the mutants' order, independent of readdir. A folder that cannot be opened gives
// an empty list, which the callers assert against.
std::vector<std::string> GifsIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Everything a caller can see of a load.
std::string DecodeDigest(const giftest::Loaded& loaded) {
  // The order of the Adds is part of the digest: the error, the warnings, the end position, the
  // re-encoded screen descriptor, the global map, the frame count, and then each frame.
  Digest d;
  d.Add(loaded.error);
  for (const auto& w : loaded.warnings) d.Add(w);
  d.Add(loaded.end_position);
  const auto& image = *loaded.image;
  uint8_t lsd[gif::TLogicalScreenDescriptor::WireSize];
  image.Header->Descriptor.Encode(lsd);
  d.Add(lsd, sizeof lsd);
  const auto& global = *image.Header->GlobalColorMap;
  d.Add(global.EntryCount);
  // Each colour entry is three bytes, and an empty map is skipped, so no entry memory is read.
  if (global.EntryCount > 0) d.Add(global.ColorEntries.get(), 3 * static_cast<size_t>(global.EntryCount));
  d.Add(loaded.FrameCount());
  for (int i = 0; i < loaded.FrameCount(); ++i) {
    const auto& f = loaded.Frame(i);
    uint8_t id[gif::TImageDescriptor::WireSize];
    f.ImageDescriptor.Encode(id);
    d.Add(id, sizeof id);
    d.Add(f.LocalColorMap->EntryCount);
    if (f.LocalColorMap->EntryCount > 0)
      d.Add(f.LocalColorMap->ColorEntries.get(), 3 * static_cast<size_t>(f.LocalColorMap->EntryCount));
    d.Add(f.PixelBytes);
    // When a frame has no pixel buffer, only its byte count is hashed.
    if (f.Pixels) d.Add(f.Pixels.get(), static_cast<size_t>(f.PixelBytes));
    d.Add(int64_t{f.HasTransparency});
    platform::TMemoryStream extensions;
    // The extensions are hashed in their saved byte form.
    f.ExtensionList->SaveToStream(extensions);
    d.Add(extensions.Memory(), static_cast<size_t>(extensions.Size()));
  }
  return d.Hex();
}

// The bytes each encoder writes for a loaded picture, or the error it raises.
std::string EncodeDigest(gif::TGIFImage& image, uint8_t kind) {
  // The encoder kind stays set on the image after the call. Kind 0 is the one recorded as
  // "encode-lzw" and kind 1 as "encode-rle".
  image.EncoderKind = kind;
  platform::TMemoryStream out;
  Digest d;
  try {
    image.SaveToStream(out);
  } catch (const platform::Exception& e) {
    // On an exception, the class name and message are hashed first, then whatever bytes were
    // written before it.
    d.Add(std::string(e.ClassName()) + ": " + e.Message);
  }
  d.Add(out.Memory(), static_cast<size_t>(out.Size()));
  // The encoded size comes before the hash, so a golden line shows the output length.
  return std::to_string(out.Size()) + " " + d.Hex();
}

// Synthetic pictures at the edges: noise, flat, one pixel, the widest row,
// interlaced, every code size.
std::vector<std::pair<std::string, Bytes>> Extremes() {
  std::vector<std::pair<std::string, Bytes>> out;
  // The fixed seed makes the noise the same on every run. All pictures draw from this one
  // generator in turn, so adding or reordering a picture changes the noise of every later one.
  std::mt19937 rng(20261212);
  auto noise = [&](int n, int colors) {
    Bytes p(static_cast<size_t>(n));
    for (auto& v : p) v = static_cast<uint8_t>(rng() % static_cast<unsigned>(colors));
    return p;
  };
  auto picture = [&](const std::string& name, int w, int h, int bits, const Bytes& pixels, int packed = 0) {
    giftest::GifBuilder b;
    // The screen flags 0x80 | (bits − 1) declare a global colour table of 2^bits entries, and a
    // descriptor flag of 0x40 marks the frame as interlaced.
    b.Header(w, h, 0x80 | (bits - 1)).ColorTable(1 << bits).Descriptor(0, 0, w, h, packed);
    // The LZW minimum code size is at least 2 in GIF, so 1-bit pictures are coded with 2.
    b.Pixels(pixels, bits < 2 ? 2 : bits).Trailer();
    out.emplace_back(name, b.bytes);
  };
  picture("noise-256x256-8bit", 256, 256, 8, noise(256 * 256, 256));
  picture("noise-97x61-8bit-interlaced", 97, 61, 8, noise(97 * 61, 256), 0x40);
  for (int bits = 1; bits <= 8; ++bits)
    picture("noise-120x80-" + std::to_string(bits) + "bit", 120, 80, bits, noise(120 * 80, 1 << bits));
  picture("flat-640x480", 640, 480, 8, Bytes(640 * 480, 7));
  // 65535 is the largest width a 16-bit GIF field holds.
  picture("flat-65535x1", 65535, 1, 2, Bytes(65535, 3));
  picture("one-pixel", 1, 1, 2, Bytes{1});
  picture("one-pixel-interlaced", 1, 1, 2, Bytes{1}, 0x40);
  picture("noise-65535x2-4bit", 65535, 2, 4, noise(65535 * 2, 16));
  picture("noise-3x4000-2bit-interlaced", 3, 4000, 2, noise(3 * 4000, 4), 0x40);
  Bytes gradient(512 * 300);
  // Division binds tighter than ^, so this is ((i % 512) / 2) ^ ((i / 512) / 3). For i = 1030 that
  // is 3 ^ 0 = 3.
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>((i % 512) / 2 ^ (i / 512) / 3);
  picture("gradient-512x300", 512, 300, 8, gradient);
  Bytes stripes(1000 * 50);
  // The value changes every 37 pixels and cycles through 0 to 4, which fits the 3-bit table.
  for (size_t i = 0; i < stripes.size(); ++i) stripes[i] = static_cast<uint8_t>((i / 37) % 5);
  picture("stripes-1000x50-3bit", 1000, 50, 3, stripes);
  return out;
}

// Damaged variants of a file: cut short, and bytes changed at random.
std::vector<std::pair<std::string, Bytes>> Mutants(const std::string& name, const Bytes& bytes, int count) {
  std::vector<std::pair<std::string, Bytes>> out;
  // The seed comes from std::hash, whose results depend on the standard library, so the mutant
  // bytes repeat only with the same library.
  std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(name) & 0xFFFFFFFF));
  // The cuts keep a quarter, a half and three quarters of the file; for 100 bytes that is 25, 50
  // and 75 bytes.
  for (int k = 1; k <= 3; ++k) out.emplace_back(name + "/cut" + std::to_string(k), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * k / 4)));
  // Files of 20 bytes or fewer get only the three cuts.
  for (int i = 0; i < count && bytes.size() > 20; ++i) {
    Bytes m = bytes;
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) {
      // Mostly past the header, where the image data are.
      const size_t at = 13 + rng() % (m.size() - 13);
      // The random byte may equal the old one, so a mutant can match the original.
      m[at] = static_cast<uint8_t>(rng());
    }
    out.emplace_back(name + "/mutant" + std::to_string(i), m);
  }
  return out;
}

// Each line holds a key, a tab and a value. Lines without a tab are skipped, and a missing file
// gives an empty map.
std::map<std::string, std::string> ReadGolden() {
  std::map<std::string, std::string> golden;
  std::ifstream in(kGolden);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) golden[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return golden;
}

// The golden file is read once per suite. seen_ gathers every key checked by the suite's tests. On
// teardown in write mode, the file is read again, the seen values override it, and the whole map
// is written back sorted by key, so keys no longer produced are kept.
class Golden : public testing::Test {
protected:
  static void SetUpTestSuite() { golden_ = ReadGolden(); }
  static void TearDownTestSuite() {
    if (std::getenv("PELLISTO_WRITE_GOLDEN") == nullptr) return;
    std::map<std::string, std::string> all = ReadGolden();
    for (const auto& [k, v] : seen_) all[k] = v;
    std::ofstream out(kGolden);
    for (const auto& [k, v] : all) out << k << '\t' << v << '\n';
  }

  // In write mode a value is only recorded. Otherwise a key missing from the golden file fails the
  // test, with the ASSERT returning only from Check, and a different value is reported under its
  // key.
  void Check(const std::string& key, const std::string& value) {
    seen_[key] = value;
    if (std::getenv("PELLISTO_WRITE_GOLDEN") != nullptr) return;
    const auto it = golden_.find(key);
    ASSERT_NE(it, golden_.end()) << key << " has no golden digest";
    EXPECT_EQ(value, it->second) << key;
  }

  void CheckDecodeAndEncode(const std::string& name, const Bytes& bytes, bool encode) {
    auto loaded = giftest::Load(bytes);
    Check("decode " + name, DecodeDigest(loaded));
    // Only loads with no error and at least one frame are encoded. Callers pass false for mutants,
    // so only their decoding is compared.
    if (encode && loaded.error.empty() && loaded.FrameCount() > 0) {
      Check("encode-lzw " + name, EncodeDigest(*loaded.image, 0));
      Check("encode-rle " + name, EncodeDigest(*loaded.image, 1));
    }
  }

  static inline std::map<std::string, std::string> golden_;
  static inline std::map<std::string, std::string> seen_;
};

TEST_F(Golden, CorpusAndSuite) {
  // Each corpus file gets 12 mutants and each suite file 4; every name and mutant is a separate
  // golden key.
  for (const std::string dir : {"corpus/", "gif-test-suite/"}) {
    const auto names = GifsIn(kShared + dir);
    ASSERT_FALSE(names.empty()) << dir;
    for (const auto& name : names) {
      const Bytes bytes = ReadFile(kShared + dir + name);
      CheckDecodeAndEncode(dir + name, bytes, true);
      for (const auto& [mutant, m] : Mutants(dir + name, bytes, dir == "corpus/" ? 12 : 4))
        CheckDecodeAndEncode(mutant, m, false);
    }
  }
}

// No golden file is used here. The same file read through a TFileStream and from memory must give
// equal digests, error text and end position included.
TEST_F(Golden, FileAndMemoryStreamsReadAlike) {
  for (const std::string dir : {"corpus/", "gif-test-suite/"}) {
    for (const auto& name : GifsIn(kShared + dir)) {
      const std::string path = kShared + dir + name;
      giftest::Loaded from_file;
      try {
        platform::TFileStream file(path, platform::fmOpenRead);
        try {
          from_file.image->LoadFromStream(file);
        } catch (const platform::Exception& e) {
          from_file.error = std::string(e.ClassName()) + ": " + e.Message;
        }
        // The end position is read from the file stream even after a failed load.
        from_file.end_position = file.Position();
      } catch (const platform::Exception& e) {
        // A file that cannot be opened fails the test.
        FAIL() << path << ": " << e.Message;
      }
      auto from_memory = giftest::Load(ReadFile(path));
      // Warnings are not recorded for the file load; compare the rest.
      from_memory.warnings.clear();
      EXPECT_EQ(DecodeDigest(from_file), DecodeDigest(from_memory)) << path;
    }
  }
}

// Each synthetic picture is decoded and encoded, and its six mutants are decoded only.
TEST_F(Golden, SyntheticExtremes) {
  for (const auto& [name, bytes] : Extremes()) {
    CheckDecodeAndEncode("extreme " + name, bytes, true);
    for (const auto& [mutant, m] : Mutants("extreme " + name, bytes, 6)) CheckDecodeAndEncode(mutant, m, false);
  }
}

}  // namespace
