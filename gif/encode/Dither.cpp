/*
 * Maps rows of 24-bit pixels to palette indices through a colour lookup, with plain nearest colour
 * or with Floyd-Steinberg error diffusion, walking rows in serpentine order. The engines' virtual
 * DitherPixel and FinishRow handle one pixel at a time. DitherRows instead picks, once per call, a
 * templated row loop for a plain TDitherEngine or a TFloydSteinbergEngine paired with one of the
 * five known lookups. That loop keeps the engine's Column, ErrorCursor and per-channel errors in
 * locals and writes them back at each row's end, so either path can carry on from the state the
 * other left.
 */
#include "gif/encode/Dither.h"

#include <algorithm>
#include <typeinfo>

namespace gif {

uint8_t TDitherEngine::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                   uint8_t& OutGreen, uint8_t& OutBlue) {
  const uint8_t index = Lookup->MatchColor(Red, Green, Blue, OutRed, OutGreen, OutBlue);
  Column += Direction;
  return index;
}

void TDitherEngine::FinishRow() {
  Direction = -Direction;
  // Width 4: after a left-to-right row Direction becomes -1 and Column 3, the opposite edge.
  Column = Direction > 0 ? 0 : Width - 1;
}

TFloydSteinbergEngine::TFloydSteinbergEngine(int32_t Width, TColorLookup* Lookup)
    : TDitherEngine(Width, Lookup) {
  // A negative width still gets both margin slots; the value-initialising () makes the first row
  // read zero error.
  const size_t slots = static_cast<size_t>(std::max<int32_t>(Width, 0)) + 2;
  ErrorRow.reset(new int32_t[3 * slots]());
  ErrorCursor = ErrorRow.get();
}

uint8_t TFloydSteinbergEngine::DitherPixel(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                           uint8_t& OutGreen, uint8_t& OutBlue) {
  const int32_t input[3] = {Red, Green, Blue};
  uint8_t value[3];
  for (int c = 0; c < 3; ++c) {
    // The slot ahead of the cursor holds this column's error from the row above; the sum is in
    // sixteenths, so s = 24 adds (24 + 8) / 16 = 2.
    const int32_t s = ErrorCursor[3 * Direction + c] + Carry[c];
    value[c] = static_cast<uint8_t>(std::clamp(input[c] + (s + 8) / 16, 0, 255));
  }
  const uint8_t index = TDitherEngine::DitherPixel(value[0], value[1], value[2], OutRed, OutGreen, OutBlue);
  const uint8_t chosen[3] = {OutRed, OutGreen, OutBlue};
  for (int c = 0; c < 3; ++c) {
    const int32_t e = value[c] - chosen[c];
    // The slot behind is complete only now: it gets 3e from this pixel, the 5e of the previous
    // pixel and the 1e of the one before that. It was already read for this row, so overwriting it
    // is harmless.
    ErrorCursor[c] = PendingBehind[c] + 3 * e;
    PendingBehind[c] = LastError[c] + 5 * e;
    LastError[c] = e;
    Carry[c] = 7 * e;
  }
  ErrorCursor += 3 * Direction;
  return index;
}

void TFloydSteinbergEngine::FinishRow() {
  for (int c = 0; c < 3; ++c) {
    // The last pixel's 5e and its predecessor's 1e land in the current slot, the row's last
    // column. Its below-ahead share is dropped with LastError, so no error crosses the row's end.
    ErrorCursor[c] = PendingBehind[c];
    Carry[c] = LastError[c] = PendingBehind[c] = 0;
  }
  TDitherEngine::FinishRow();
  // Going left the cursor starts on the right margin, W + 1, so the slot ahead is W, which is
  // column W - 1.
  ErrorCursor = ErrorRow.get() + (Direction > 0 ? 0 : 3 * (Width + 1));
}

namespace {

// Lookups called directly in the row loops: the exact one inlined, the
// others at least without a virtual call.
template <class TLookup>
struct TMatch {
  TLookup& Lookup;
  [[gnu::always_inline]] uint8_t operator()(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                            uint8_t& OutGreen, uint8_t& OutBlue) const {
    // The qualified call skips virtual dispatch, so the lookup's body can be inlined.
    return Lookup.TLookup::MatchColor(Red, Green, Blue, OutRed, OutGreen, OutBlue);
  }
};
template <>
struct TMatch<TExactColorLookup> {
  TExactColorLookup& Lookup;
  [[gnu::always_inline]] uint8_t operator()(uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t& OutRed,
                                            uint8_t& OutGreen, uint8_t& OutBlue) const {
    // One packed value gives the entry's colour and its index in the top byte.
    const uint32_t color = Lookup.NearestColor(Red, Green, Blue);
    OutRed = static_cast<uint8_t>(color), OutGreen = static_cast<uint8_t>(color >> 8);
    OutBlue = static_cast<uint8_t>(color >> 16);
    return static_cast<uint8_t>(color >> 24);
  }
};

// As TDitherEngine::DitherPixel, row by row.
template <class TLookup>
void MapRows(TDitherEngine& Engine, TLookup& Lookup, const TSourceRowAt& Source, const TTargetRowAt& Target,
             int32_t Height) {
  const TMatch<TLookup> match{Lookup};
  uint8_t r, g, b;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* src = Source(y);
    uint8_t* dst = Target(y);
    // Read per row, because FinishRow reverses Direction between rows.
    const int32_t step = Engine.Direction, width = Engine.Width;
    int32_t x = Engine.Column;
    for (; x >= 0 && x < width; x += step) {
      const uint8_t* p = src + 3 * static_cast<size_t>(x);
      // Source bytes are blue, green, red, so p[2] is red.
      dst[x] = match(p[2], p[1], p[0], r, g, b);
    }
    Engine.Column = x;
    // RunWith sends only an exact TDitherEngine here, so the qualified call is that engine's own
    // FinishRow, without dispatch.
    Engine.TDitherEngine::FinishRow();
  }
}

// One channel of TFloydSteinbergEngine, in locals while a row runs.
struct TChannelError {
  int32_t Carry, Last, Behind;
  [[gnu::always_inline]] uint8_t Value(uint8_t Input, int32_t Ahead) const {
    const int32_t s = Ahead + Carry;
    return static_cast<uint8_t>(std::clamp(Input + (s + 8) / 16, 0, 255));
  }
  // The error for the slot below-behind; keeps the rest.
  [[gnu::always_inline]] int32_t Spread(int32_t Error) {
    const int32_t below = Behind + 3 * Error;
    Behind = Last + 5 * Error;
    Last = Error;
    Carry = 7 * Error;
    return below;
  }
};

// As TFloydSteinbergEngine::DitherPixel, row by row.
template <class TLookup>
void DiffuseRows(TFloydSteinbergEngine& Engine, TLookup& Lookup, const TSourceRowAt& Source,
                 const TTargetRowAt& Target, int32_t Height) {
  const TMatch<TLookup> match{Lookup};
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* src = Source(y);
    uint8_t* dst = Target(y);
    const int32_t step = Engine.Direction, width = Engine.Width;
    const ptrdiff_t ahead = 3 * step;
    // Copied into locals so the errors can stay in registers across the match calls; they are
    // written back after the row.
    auto channel = [&](int c) { return TChannelError{Engine.Carry[c], Engine.LastError[c], Engine.PendingBehind[c]}; };
    TChannelError red = channel(0), green = channel(1), blue = channel(2);
    int32_t* cursor = Engine.ErrorCursor;
    int32_t x = Engine.Column;
    for (; x >= 0 && x < width; x += step, cursor += ahead) {
      const uint8_t* p = src + 3 * static_cast<size_t>(x);
      const uint8_t r = red.Value(p[2], cursor[ahead]), g = green.Value(p[1], cursor[ahead + 1]),
                    b = blue.Value(p[0], cursor[ahead + 2]);
      uint8_t cr, cg, cb;
      dst[x] = match(r, g, b, cr, cg, cb);
      cursor[0] = red.Spread(r - cr);
      cursor[1] = green.Spread(g - cg);
      cursor[2] = blue.Spread(b - cb);
    }
    Engine.Column = x;
    // The cursor must be written back, because FinishRow stores PendingBehind at the slot it
    // points to.
    Engine.ErrorCursor = cursor;
    int c = 0;
    for (const TChannelError& e : {red, green, blue}) {
      Engine.Carry[c] = e.Carry, Engine.LastError[c] = e.Last, Engine.PendingBehind[c] = e.Behind;
      ++c;
    }
    Engine.FinishRow();
  }
}

template <class TLookup>
bool RunWith(TDitherEngine& Engine, const TSourceRowAt& Source, const TTargetRowAt& Target, int32_t Height) {
  // All five lookups are final, so this cast succeeds only for exactly TLookup.
  auto* lookup = dynamic_cast<TLookup*>(Engine.Lookup);
  if (!lookup) return false;
  // Any other subclass of TDitherEngine may override DitherPixel, so it falls through to the
  // virtual path.
  if (typeid(Engine) == typeid(TDitherEngine))
    MapRows(Engine, *lookup, Source, Target, Height);
  else if (auto* fs = dynamic_cast<TFloydSteinbergEngine*>(&Engine))
    DiffuseRows(*fs, *lookup, Source, Target, Height);
  else
    return false;
  return true;
}

}  // namespace

void DitherRows(TDitherEngine& Engine, const TSourceRowAt& Source, const TTargetRowAt& Target, int32_t Height) {
  // The engine and the lookup are chosen once here, not per pixel.
  if (RunWith<TExactColorLookup>(Engine, Source, Target, Height) ||
      RunWith<TFastColorLookup>(Engine, Source, Target, Height) ||
      RunWith<TNetscapeColorLookup>(Engine, Source, Target, Height) ||
      RunWith<TGrayScaleLookup>(Engine, Source, Target, Height) ||
      RunWith<TMonochromeLookup>(Engine, Source, Target, Height))
    return;
  // Other engines or lookups: through their own virtual calls.
  uint8_t r, g, b;
  for (int32_t y = 0; y < Height; ++y) {
    const uint8_t* src = Source(y);
    uint8_t* dst = Target(y);
    // x is re-read from Column, which DitherPixel advances by Direction.
    for (int32_t x = Engine.Column; x >= 0 && x < Engine.Width; x = Engine.Column) {
      const uint8_t* p = src + 3 * static_cast<size_t>(x);
      dst[x] = Engine.DitherPixel(p[2], p[1], p[0], r, g, b);
    }
    Engine.FinishRow();
  }
}

}  // namespace gif
