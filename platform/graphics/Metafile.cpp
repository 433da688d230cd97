// TMetafile: keeping, measuring and writing back a metafile; playing it is
// the players' work (WmfPlayer.cpp, EmfPlayer.cpp).

#include "platform/graphics/Metafile.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/MetafilePlayer.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/LittleEndian.h"

namespace platform {

using metafile::EmfFrame;

namespace {

constexpr char kInvalidMetafile[] = "Metafile is not valid";
constexpr size_t kMaxFileSize = size_t{1} << 28;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kEmfHeaderMin = 88;

[[noreturn]] void InvalidMetafile() { throw EInvalidGraphic(kInvalidMetafile); }

// ---- Reading the headers ----

struct Header {
  bool Enhanced = false;
  int32_t Width = 0, Height = 0, MMWidth = 0, MMHeight = 0;
};

bool IsEmf(const uint8_t* p, size_t n) {
  return n >= kEmfHeaderMin && GetLE32(p) == EMR_HEADER && GetLE32(p + 40) == ENHMETA_SIGNATURE;
}

EmfFrame EmfFrameOf(const uint8_t* p) {
  const auto s = [&](size_t o) { return double(static_cast<int32_t>(GetLE32(p + o))); };
  // szlDevice (pixels) and szlMillimeters of the reference device.
  double devX = s(72), devY = s(76), mmX = s(80), mmY = s(84);
  if (devX <= 0 || mmX <= 0) devX = 96, mmX = 25.4;
  if (devY <= 0 || mmY <= 0) devY = 96, mmY = 25.4;
  EmfFrame f{};
  f.PixelsPerMmX = devX / mmX;
  f.PixelsPerMmY = devY / mmY;
  // rclFrame in hundredths of a millimetre.
  f.Left = s(24) / 100 * f.PixelsPerMmX;
  f.Top = s(28) / 100 * f.PixelsPerMmY;
  f.Right = s(32) / 100 * f.PixelsPerMmX;
  f.Bottom = s(36) / 100 * f.PixelsPerMmY;
  if (f.Right <= f.Left || f.Bottom <= f.Top) {
    // No frame: the bounds in device pixels (inclusive) instead.
    f.Left = s(8), f.Top = s(12), f.Right = s(16) + 1, f.Bottom = s(20) + 1;
  }
  return f;
}

// A plain Windows metafile header: type, header size in words (9), version.
bool IsWmfHeader(const uint8_t* p, size_t n) {
  return n >= 18 && (GetLE16(p) == 1 || GetLE16(p) == 2) && GetLE16(p + 2) == 9 &&
         (GetLE16(p + 4) == 0x0100 || GetLE16(p + 4) == 0x0300);
}

// A plain metafile states its frame only in its window records.
bool WmfWindow(const uint8_t* p, size_t n, size_t first, double& l, double& t, double& r, double& b) {
  bool haveExt = false;
  double ox = 0, oy = 0, ex = 0, ey = 0;
  for (size_t pos = first; pos + 6 <= n;) {
    const uint64_t words = GetLE32(p + pos);
    const uint16_t f = GetLE16(p + pos + 4);
    if (words < 3 || words * 2 > n - pos || f == META_EOF) break;
    if (f == META_SETWINDOWORG && words >= 5) oy = int16_t(GetLE16(p + pos + 6)), ox = int16_t(GetLE16(p + pos + 8));
    if (f == META_SETWINDOWEXT && words >= 5 && !haveExt) {
      ey = int16_t(GetLE16(p + pos + 6)), ex = int16_t(GetLE16(p + pos + 8));
      haveExt = ex != 0 && ey != 0;
    }
    pos += static_cast<size_t>(words * 2);
  }
  l = ox, t = oy, r = ox + ex, b = oy + ey;
  return haveExt;
}

// Parses the header; for a WMF also the frame (logical units) and the first
// record's offset.
Header ParseHeader(const uint8_t* p, size_t n, double* frame = nullptr, size_t* first = nullptr) {
  Header h;
  if (IsEmf(p, n)) {
    const uint32_t headerSize = GetLE32(p + 4);
    if (headerSize < kEmfHeaderMin || headerSize > n) InvalidMetafile();
    const EmfFrame f = EmfFrameOf(p);
    h.Enhanced = true;
    const double wPx = f.Right - f.Left, hPx = f.Bottom - f.Top;
    if (!(wPx > 0) || !(hPx > 0) || !std::isfinite(wPx + hPx) || wPx > 1e6 || hPx > 1e6) InvalidMetafile();
    h.MMWidth = static_cast<int32_t>(std::lround(wPx / f.PixelsPerMmX * 100));
    h.MMHeight = static_cast<int32_t>(std::lround(hPx / f.PixelsPerMmY * 100));
  } else {
    double l = 0, t = 0, r = 0, b = 0, inch = 96;
    size_t start = 0;
    if (n >= kPlaceableSize && GetLE32(p) == PLACEABLE_METAFILE_KEY) {
      // Placeable header: key, handle, bounds (l, t, r, b), units per inch,
      // reserved, checksum. The checksum is not checked: real files get it
      // wrong and the bounds are what matter.
      l = int16_t(GetLE16(p + 6)), t = int16_t(GetLE16(p + 8)), r = int16_t(GetLE16(p + 10)), b = int16_t(GetLE16(p + 12));
      inch = GetLE16(p + 14);
      start = kPlaceableSize;
      if (!IsWmfHeader(p + start, n - start) || inch == 0) InvalidMetafile();
    } else if (IsWmfHeader(p, n)) {
      // Without the placeable header, the window's extent gives the frame;
      // a unit is taken as one pixel at 96 per inch.
      if (!WmfWindow(p, n, 18, l, t, r, b)) InvalidMetafile();
    } else {
      InvalidMetafile();
    }
    if (r == l || b == t) InvalidMetafile();
    const double w = std::abs(r - l), hh = std::abs(b - t);
    h.MMWidth = static_cast<int32_t>(std::lround(w * 2540 / inch));
    h.MMHeight = static_cast<int32_t>(std::lround(hh * 2540 / inch));
    if (frame) frame[0] = l, frame[1] = t, frame[2] = r, frame[3] = b;
    if (first) *first = start + 2 * size_t{GetLE16(p + start + 2)};
  }
  h.Width = std::max(1, static_cast<int32_t>(std::lround(h.MMWidth * 96.0 / 2540)));
  h.Height = std::max(1, static_cast<int32_t>(std::lround(h.MMHeight * 96.0 / 2540)));
  return h;
}

}  // namespace

void TMetafile::Assign(const TPersistent* Source) {
  if (Source == nullptr) {
    data_.clear();
    enhanced_ = false;
    width_ = height_ = mmWidth_ = mmHeight_ = 0;
    Changed(this);
    return;
  }
  if (const auto* m = dynamic_cast<const TMetafile*>(Source)) {
    if (m == this) return;
    data_ = m->data_;
    enhanced_ = m->enhanced_;
    width_ = m->width_;
    height_ = m->height_;
    mmWidth_ = m->mmWidth_;
    mmHeight_ = m->mmHeight_;
    Changed(this);
    return;
  }
  TGraphic::Assign(Source);
}

void TMetafile::SetWidth(int32_t Value) {
  if (Value == width_ || Value < 0) return;
  width_ = Value;
  Changed(this);
}

void TMetafile::SetHeight(int32_t Value) {
  if (Value == height_ || Value < 0) return;
  height_ = Value;
  Changed(this);
}

void TMetafile::LoadFromStream(TStream& Stream) {
  const int64_t left = Stream.Size() - Stream.Position();
  if (left <= 0 || static_cast<uint64_t>(left) > kMaxFileSize) InvalidMetafile();
  std::vector<uint8_t> data(static_cast<size_t>(left));
  size_t have = 0;
  while (have < data.size()) {
    const int32_t got = Stream.Read(data.data() + have,
                                    static_cast<int32_t>(std::min<size_t>(data.size() - have, size_t{1} << 30)));
    if (got <= 0) InvalidMetafile();
    have += static_cast<size_t>(got);
  }
  const Header h = ParseHeader(data.data(), data.size());
  data_ = std::move(data);
  enhanced_ = h.Enhanced;
  width_ = h.Width;
  height_ = h.Height;
  mmWidth_ = h.MMWidth;
  mmHeight_ = h.MMHeight;
  Changed(this);
}

void TMetafile::SaveToStream(TStream& Stream) {
  size_t done = 0;
  while (done < data_.size()) {
    const auto n = static_cast<int32_t>(std::min<size_t>(data_.size() - done, size_t{1} << 30));
    Stream.WriteBuffer(data_.data() + done, n);
    done += static_cast<size_t>(n);
  }
}

void TMetafile::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (data_.empty() || Rect.IsEmpty()) return;
  const uint8_t* p = data_.data();
  const size_t n = data_.size();
  try {
    if (enhanced_) {
      // An EMF's own byte count ends it even when more data follow.
      const size_t bytes = std::min<size_t>(n, std::max<uint32_t>(GetLE32(p + 48), kEmfHeaderMin));
      metafile::PlayEmf(Canvas, Rect, EmfFrameOf(p), p, bytes);
    } else {
      double frame[4];
      size_t first = 0;
      ParseHeader(p, n, frame, &first);
      metafile::PlayWmf(Canvas, Rect, frame[0], frame[1], frame[2], frame[3], p, n, first);
    }
  } catch (const EOutOfMemory&) {
    // A record asking for more than can be drawn ends the playback.
  }
}

}  // namespace platform
