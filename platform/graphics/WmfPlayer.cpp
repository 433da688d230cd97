// Playing a Windows metafile: one small function per record, found through
// a table indexed by the low byte of the record's function number (unique
// among the functions, as the format assigns them).

#include <algorithm>
#include <array>
#include <optional>

#include "platform/graphics/MetafilePlayer.h"
#include "platform/rtl/Exceptions.h"

namespace platform::metafile {

namespace {

// Maps the metafile's logical window onto Dest and keeps the metafile's object table. Each record
// is handled by a small member that reads its parameters and calls the Player base, which does the
// drawing.
class WmfPlayer final : public Player {
public:
  // l, t, r, b are the frame bounds in logical units: the origin is the top-left corner and the
  // extent is the difference. For example, l = 100 and r = 600 give an X extent of 500. Records
  // may later replace both.
  WmfPlayer(TCanvas& Canvas, const TRect& Dest, double l, double t, double r, double b)
      : Player(Canvas, Dest), dest_(Dest) {
    st_.WindowOrg = {l, t};
    st_.WindowExt = {r - l, b - t};
  }

  // Walks the records from byte offset first up to size, dispatching each known one through
  // Table().
  void Play(const uint8_t* data, size_t size, size_t first);

private:
  using Handler = void (WmfPlayer::*)(const Record&);
  // The full function number is kept so that Play can reject a record whose low byte matches but
  // whose high byte does not.
  struct Entry {
    uint16_t Function = 0;
    Handler Run = nullptr;
  };
  static const std::array<Entry, 256>& Table();

  Affine Transform() const override {
    // A zero extent gives a scale of 0 rather than a division by zero. For example, with Dest.Left
    // = 10, a width of 200, WindowOrg.X = 100 and an extent of 500, sx = 0.4, so x = 100 maps to
    // 10 and x = 600 maps to 210.
    const double sx = st_.WindowExt.X ? dest_.Width() / st_.WindowExt.X : 0;
    const double sy = st_.WindowExt.Y ? dest_.Height() / st_.WindowExt.Y : 0;
    return {sx, 0, 0, sy, dest_.Left - st_.WindowOrg.X * sx, dest_.Top - st_.WindowOrg.Y * sy};
  }

  // Every created object takes the lowest free slot of the object table.
  void Store(Object o) {
    for (auto& slot : objects_)
      if (!slot) {
        slot = o;
        return;
      }
    // Once every slot is full and the table holds 65536 entries, the object is dropped.
    // SelectObject and DeleteObject take a 16-bit index, so no further slot could be named.
    if (objects_.size() < 65536) objects_.push_back(o);
  }

  // Masks off the top byte so only the three colour bytes remain; 0x02FF0000 becomes 0x00FF0000.
  static COLORREF Color(const Record& r, size_t o) { return r.U32(o) & 0x00FFFFFF; }

  Ring Points(const Record& r, size_t offset, size_t count) const {
    // Checks the whole array against the record before reserve sizes the ring for count. Each
    // point is two signed 16-bit words, x then y, so count 3 at offset 2 spans bytes 2 to 13.
    r.At(offset, count * 4);
    Ring ring;
    ring.reserve(count);
    for (size_t i = 0; i < count; ++i) ring.push_back({double(r.S16(offset + 4 * i)), double(r.S16(offset + 4 * i + 2))});
    return ring;
  }

  void DrawDib(const Record& r, size_t dibOffset, double x, double y, double w, double h, int32_t xs, int32_t ys,
               int32_t ws, int32_t hs, uint32_t rop) {
    // The bitmap runs from dibOffset to the end of the record, so only the offset itself is
    // checked here.
    const uint8_t* dib = r.At(dibOffset, 0);
    TDibImage img;
    try {
      img = ReadDib(dib, r.Size() - dibOffset);
    } catch (const EInvalidGraphic&) {
      return;  // a damaged bitmap is left out; the rest still draws
    }
    Bitmap(img, x, y, w, h, xs, ys, ws, hs, rop);
  }

  // ---- Objects ----
  void CreatePen(const Record& r) {
    Object o;
    o.Type = Object::kPen;
    // Style word at 0, width at 2 and colour at 6; bytes 4 and 5 are not read.
    o.P = {r.U16(0), double(r.S16(2)), Color(r, 6)};
    Store(o);
  }
  void CreateBrush(const Record& r) {
    Object o;
    o.Type = Object::kBrush;
    // Style word at 0, colour at 2 and the word at 6.
    o.B = {r.U16(0), Color(r, 2), r.U16(6)};
    Store(o);
  }
  void CreateFont(const Record& r) {
    Object o;
    o.Type = Object::kFont;
    o.F.Height = r.S16(0);
    o.F.Weight = r.S16(8);
    o.F.Italic = r.At(10, 1)[0] != 0;
    o.F.Underline = r.At(11, 1)[0] != 0;
    o.F.StrikeOut = r.At(12, 1)[0] != 0;
    // The face name takes at most 32 bytes from offset 18 and stops at its first zero byte. A
    // 30-byte record gives n = 12, and n is 0 for a record of 18 bytes or fewer.
    const size_t n = r.Size() > 18 ? std::min<size_t>(r.Size() - 18, 32) : 0;
    const uint8_t* face = r.At(18, n);
    o.F.Face = ToUtf8(FromAnsi(face, static_cast<size_t>(std::find(face, face + n, 0) - face)));
    Store(o);
  }
  // Pattern brushes are not drawn: selecting one paints no fill rather than
  // a wrong colour.
  void CreatePatternBrush(const Record&) {
    Object o;
    o.Type = Object::kBrush;
    o.B = {BS_NULL, 0, 0};
    Store(o);
  }
  // Palettes and regions are not drawn with, but take their slots.
  void CreateOther(const Record&) { Store(Object{}); }
  void SelectObject(const Record& r) {
    const size_t i = r.U16(0);
    // An index past the table or an emptied slot selects nothing.
    if (i < objects_.size() && objects_[i]) Select(*objects_[i]);
  }
  void DeleteObject(const Record& r) {
    const size_t i = r.U16(0);
    // Emptying the slot lets the next Store reuse it; the vector never shrinks.
    if (i < objects_.size()) objects_[i].reset();
  }

  // ---- State ----
  void SaveDC(const Record&) { Save(); }
  void RestoreDC(const Record& r) { Restore(r.S16(0)); }
  // Any mode other than OPAQUE leaves the background transparent; likewise any fill mode other
  // than WINDING means even-odd.
  void SetBkMode(const Record& r) { st_.Opaque = r.U16(0) == OPAQUE; }
  void SetPolyFillMode(const Record& r) { st_.Winding = r.U16(0) == WINDING; }
  void SetTextAlign(const Record& r) { st_.TextAlign = r.U16(0); }
  void SetBkColor(const Record& r) { st_.BkColor = Color(r, 0); }
  void SetTextColor(const Record& r) { st_.TextColor = Color(r, 0); }
  void SetMapMode(const Record&) {}  // the frame always maps onto the target
  // Record parameters are stored last first, so the word at 2 is x and the word at 0 is y. The
  // shape records below read their words in the same reversed order.
  void SetWindowOrg(const Record& r) { st_.WindowOrg = {double(r.S16(2)), double(r.S16(0))}; }
  void SetWindowExt(const Record& r) { st_.WindowExt = {double(r.S16(2)), double(r.S16(0))}; }
  void OffsetWindowOrg(const Record& r) { st_.WindowOrg.X += r.S16(2), st_.WindowOrg.Y += r.S16(0); }
  void ScaleWindowExt(const Record& r) {
    // The words are y denominator, y numerator, x denominator and x numerator. A zero denominator
    // leaves the extent unchanged; for example, X 1000 with xn 1 and xd 2 becomes 500.
    const double yd = r.S16(0), yn = r.S16(2), xd = r.S16(4), xn = r.S16(6);
    if (xd && yd) st_.WindowExt = {st_.WindowExt.X * xn / xd, st_.WindowExt.Y * yn / yd};
  }
  // Left at 6, top at 4, right at 2 and bottom at 0.
  void IntersectClipRect(const Record& r) { IntersectClip(r.S16(6), r.S16(4), r.S16(2), r.S16(0)); }

  // ---- Drawing ----
  void MoveTo(const Record& r) { st_.Current = {double(r.S16(2)), double(r.S16(0))}; }
  void LineToRecord(const Record& r) { LineTo(r.S16(2), r.S16(0)); }
  void RectangleRecord(const Record& r) { Rectangle(r.S16(6), r.S16(4), r.S16(2), r.S16(0)); }
  void EllipseRecord(const Record& r) { Ellipse(r.S16(6), r.S16(4), r.S16(2), r.S16(0)); }
  void RoundRectRecord(const Record& r) { RoundRect(r.S16(10), r.S16(8), r.S16(6), r.S16(4), r.S16(2), r.S16(0)); }
  void ArcRecord(const Record& r, ArcKind kind) {
    // Eight words read from the highest offset down to the lowest; kind alone decides arc, pie or
    // chord.
    Arc(r.S16(14), r.S16(12), r.S16(10), r.S16(8), r.S16(6), r.S16(4), r.S16(2), r.S16(0), kind);
  }
  void ArcOnly(const Record& r) { ArcRecord(r, ArcKind::kArc); }
  void Pie(const Record& r) { ArcRecord(r, ArcKind::kPie); }
  void Chord(const Record& r) { ArcRecord(r, ArcKind::kChord); }
  void SetPixel(const Record& r) {
    // Colour in bytes 0 to 3, y at 4, x at 6; the one-unit square is mapped to device pixels.
    const TRect p = DeviceRect(r.S16(6), r.S16(4), r.S16(6) + 1, r.S16(4) + 1);
    // A scale below one pixel, or a negative scale, can leave the mapped square empty or inverted;
    // each side is then widened so exactly one pixel is painted.
    FillDeviceRect({p.Left, p.Top, std::max(p.Right, p.Left + 1), std::max(p.Bottom, p.Top + 1)}, Color(r, 0));
  }
  // Word 0 is the point count and the points start at offset 2.
  void Polygon(const Record& r) { Polygons({Points(r, 2, r.U16(0))}); }
  void PolylineRecord(const Record& r) { Polyline(Points(r, 2, r.U16(0))); }
  void PolyPolygon(const Record& r) {
    const size_t n = r.U16(0);
    std::vector<Ring> rings;
    // Word 0 is the polygon count n, then n point counts, then all points packed. For n = 2 with
    // counts 3 and 4, the rings start at offsets 6 and 18.
    size_t offset = 2 + 2 * n;
    for (size_t i = 0; i < n; ++i) {
      const size_t count = r.U16(2 + 2 * i);
      rings.push_back(Points(r, offset, count));
      offset += 4 * count;
    }
    Polygons(rings);
  }
  void TextOut(const Record& r) {
    const size_t n = r.U16(0);
    // The string is padded to an even length, with y and then x after it. For n = 5, padded is 6,
    // y is at 8 and x at 10.
    const size_t padded = (n + 1) & ~size_t{1};
    const uint8_t* s = r.At(2, n);
    Text(r.S16(4 + padded), r.S16(2 + padded), FromAnsi(s, n), nullptr, 0, nullptr);
  }
  void ExtTextOut(const Record& r) {
    const double y = r.S16(0), x = r.S16(2);
    const size_t n = r.U16(4);
    const uint16_t options = r.U16(6);
    size_t offset = 8;
    std::optional<TRect> rect;
    // The rectangle is present only with ETO_OPAQUE or ETO_CLIPPED. Its four words sit in left,
    // top, right, bottom order at 8 to 14, and the string moves 8 bytes further on.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
      rect = DeviceRect(r.S16(8), r.S16(10), r.S16(12), r.S16(14));
      offset += 8;
    }
    const uint8_t* s = r.At(offset, n);
    offset += (n + 1) & ~size_t{1};
    std::vector<double> dx;
    // Spacing is used only if the record holds all n words. With n = 3 and no rectangle, the
    // string sits at 8, the widths at 12, and the record needs 18 bytes; otherwise Text receives
    // null.
    if (n > 0 && r.Size() >= offset + 2 * n)
      for (size_t i = 0; i < n; ++i) dx.push_back(r.S16(offset + 2 * i));
    Text(x, y, FromAnsi(s, n), dx.empty() ? nullptr : &dx, options, rect ? &*rect : nullptr);
  }
  // The raster operation is in bytes 0 to 3, followed by the reversed height, width, y and x.
  void PatBltRecord(const Record& r) { PatBlt(r.S16(10), r.S16(8), r.S16(6), r.S16(4), r.U32(0)); }
  void StretchDib(const Record& r) {
    // The word at 4 is not read; the bitmap starts right after the parameter words, at 22.
    DrawDib(r, 22, r.S16(20), r.S16(18), r.S16(16), r.S16(14), r.S16(12), r.S16(10), r.S16(8), r.S16(6), r.U32(0));
  }
  void DibStretchBlt(const Record& r) {
    // A record that ends at its parameters carries no bitmap and is skipped.
    if (r.Size() > 20)
      DrawDib(r, 20, r.S16(18), r.S16(16), r.S16(14), r.S16(12), r.S16(10), r.S16(8), r.S16(6), r.S16(4), r.U32(0));
  }
  void DibBitBlt(const Record& r) {
    if (r.Size() > 16)
      DrawDib(r, 16, r.S16(14), r.S16(12), r.S16(10), r.S16(8), r.S16(6), r.S16(4), r.S16(10), r.S16(8), r.U32(0));
  }

  TRect dest_;
  // An empty optional marks a free slot.
  std::vector<std::optional<Object>> objects_;
};

const std::array<WmfPlayer::Entry, 256>& WmfPlayer::Table() {
  // Built once, on first use; the initialisation of a function-local static runs only once even
  // across threads.
  static const std::array<Entry, 256> table = [] {
    // Records not listed do not draw what we show, or are not known.
    const Entry entries[] = {
        {META_CREATEPENINDIRECT, &WmfPlayer::CreatePen},
        {META_CREATEBRUSHINDIRECT, &WmfPlayer::CreateBrush},
        {META_CREATEFONTINDIRECT, &WmfPlayer::CreateFont},
        {META_CREATEPATTERNBRUSH, &WmfPlayer::CreatePatternBrush},
        {META_DIBCREATEPATTERNBRUSH, &WmfPlayer::CreatePatternBrush},
        {META_CREATEPALETTE, &WmfPlayer::CreateOther},
        {META_CREATEREGION, &WmfPlayer::CreateOther},
        {META_SELECTOBJECT, &WmfPlayer::SelectObject},
        {META_DELETEOBJECT, &WmfPlayer::DeleteObject},
        {META_SAVEDC, &WmfPlayer::SaveDC},
        {META_RESTOREDC, &WmfPlayer::RestoreDC},
        {META_SETBKMODE, &WmfPlayer::SetBkMode},
        {META_SETPOLYFILLMODE, &WmfPlayer::SetPolyFillMode},
        {META_SETTEXTALIGN, &WmfPlayer::SetTextAlign},
        {META_SETBKCOLOR, &WmfPlayer::SetBkColor},
        {META_SETTEXTCOLOR, &WmfPlayer::SetTextColor},
        {META_SETMAPMODE, &WmfPlayer::SetMapMode},
        {META_SETWINDOWORG, &WmfPlayer::SetWindowOrg},
        {META_SETWINDOWEXT, &WmfPlayer::SetWindowExt},
        {META_OFFSETWINDOWORG, &WmfPlayer::OffsetWindowOrg},
        {META_SCALEWINDOWEXT, &WmfPlayer::ScaleWindowExt},
        {META_INTERSECTCLIPRECT, &WmfPlayer::IntersectClipRect},
        {META_MOVETO, &WmfPlayer::MoveTo},
        {META_LINETO, &WmfPlayer::LineToRecord},
        {META_RECTANGLE, &WmfPlayer::RectangleRecord},
        {META_ELLIPSE, &WmfPlayer::EllipseRecord},
        {META_ROUNDRECT, &WmfPlayer::RoundRectRecord},
        {META_ARC, &WmfPlayer::ArcOnly},
        {META_PIE, &WmfPlayer::Pie},
        {META_CHORD, &WmfPlayer::Chord},
        {META_SETPIXEL, &WmfPlayer::SetPixel},
        {META_POLYGON, &WmfPlayer::Polygon},
        {META_POLYLINE, &WmfPlayer::PolylineRecord},
        {META_POLYPOLYGON, &WmfPlayer::PolyPolygon},
        {META_TEXTOUT, &WmfPlayer::TextOut},
        {META_EXTTEXTOUT, &WmfPlayer::ExtTextOut},
        {META_PATBLT, &WmfPlayer::PatBltRecord},
        {META_STRETCHDIB, &WmfPlayer::StretchDib},
        {META_DIBSTRETCHBLT, &WmfPlayer::DibStretchBlt},
        {META_DIBBITBLT, &WmfPlayer::DibBitBlt},
    };
    std::array<Entry, 256> t{};
    // Each entry lands at its function's low byte; unlisted slots stay zeroed with a null Run.
    for (const Entry& e : entries) t[e.Function & 0xFF] = e;
    return t;
  }();
  return table;
}

void WmfPlayer::Play(const uint8_t* data, size_t size, size_t first) {
  const std::array<Entry, 256>& table = Table();
  size_t pos = first;
  // A record needs at least its 6-byte header: a 32-bit size in words, then a 16-bit function.
  while (pos + 6 <= size) {
    // Record: size in 16-bit words (with this header), function, parameters.
    const uint64_t words = GetLE32(data + pos);
    const uint16_t function = GetLE16(data + pos + 4);
    // Fewer than 3 words cannot hold the header. A record running past the data, or META_EOF, ends
    // playback; 5 words give a 10-byte record with 4 bytes of parameters.
    if (words < 3 || words * 2 > size - pos || function == META_EOF) return;
    const Record rec(data + pos + 6, static_cast<size_t>(words * 2 - 6));
    // Advanced before dispatch, so a skipped or unknown record still moves pos on.
    pos += static_cast<size_t>(words * 2);
    const Entry& entry = table[function & 0xFF];
    if (entry.Run == nullptr || entry.Function != function) continue;
    try {
      (this->*entry.Run)(rec);
    } catch (const Malformed&) {
      // A malformed record stops playback; whatever was drawn before it stays.
      return;
    }
  }
}

}  // namespace

void PlayWmf(TCanvas& Canvas, const TRect& Dest, double Left, double Top, double Right, double Bottom,
             const uint8_t* Data, size_t Size, size_t First) {
  WmfPlayer player(Canvas, Dest, Left, Top, Right, Bottom);
  player.Play(Data, Size, First);
}

}  // namespace platform::metafile
