// pellisto-gif convert IN OUT.gif [--reduce METHOD] [--bits N] [--dither none|fs]:
// any picture the picture system reads becomes a GIF. The default method,
// quality, chooses the palette for the least error over the whole picture
// and dithers unless told --dither none; the nine methods of the library
// can be named instead. A GIF is converted frame by frame, keeping each
// frame's place, delay and disposal and the picture's loop count; a GIF's or
// an icon's transparent pixels stay transparent, with a colour of their own
// kept out of the reduction. A picture of no more colours than the palette
// holds keeps them exactly, and every colour table is the smallest power of
// two that holds the colours the frame uses.

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/encode/QualityReduce.h"
#include "gif/encode/Reduce.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Icon.h"
#include "platform/rtl/Streams.h"
#include "tools/pellisto-gif/Command.h"

namespace tools {

namespace {

// Indexed by the reduction method's value; "quality" is the tool's own.
constexpr const char* kMethods[] = {"none",    "system20", "halftone",  "gray4",           "bw",
                                    "gray256", "web216",   "optimized", "optimized-system"};
constexpr uint8_t kQuality = 0xFF;

uint8_t MethodNamed(const std::string& name) {
  if (name == "quality") return kQuality;
  for (size_t i = 0; i < std::size(kMethods); ++i)
    if (name == kMethods[i]) return static_cast<uint8_t>(i);
  throw UsageError{"unknown reduction method '" + name + "'"};
}

int32_t BitsOf(const std::string& text) {
  char* end = nullptr;
  const long bits = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || bits < 1 || bits > 8) throw UsageError{"--bits takes 1 to 8"};
  return static_cast<int32_t>(bits);
}

struct Options {
  uint8_t Method = kQuality;
  uint8_t Dither = gif::FloydSteinbergDither;
  int32_t Bits = 8;
};

// A picture to convert: a 24-bit bitmap and, when some pixels are
// transparent, one byte per pixel (0 transparent), rows from the top.
struct Source {
  platform::TBitmap Bitmap;
  std::vector<uint8_t> Opaque;  // empty: every pixel opaque
};

struct TSourcePixel {
  uint8_t Red, Green, Blue;
  bool Opaque;
};

// Fills Out with W x H pixels, each from PixelAt(x, y).
template <class PixelAt>
void FillSource(int32_t W, int32_t H, Source& Out, PixelAt pixelAt) {
  Out.Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
  Out.Bitmap.SetSize(W, H);
  bool anyTransparent = false;
  Out.Opaque.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 1);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(Out.Bitmap.ScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const TSourcePixel p = pixelAt(x, y);
      row[x * 3] = p.Blue, row[x * 3 + 1] = p.Green, row[x * 3 + 2] = p.Red;
      if (!p.Opaque) {
        Out.Opaque[static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x)] = 0;
        anyTransparent = true;
      }
    }
  }
  if (!anyTransparent) Out.Opaque.clear();
}

// The colours of a GIF frame as drawn on their own, and its transparency.
void FromFrame(gif::TGIFSubImage& Frame, Source& Out) {
  const int32_t w = Frame.ImageDescriptor.ImageWidth, h = Frame.ImageDescriptor.ImageHeight;
  gif::TGIFColorMap* map = Frame.EffectiveColorMap();
  const gif::TGIFGraphicControlExtension* control = Frame.ControlExtension;
  const int transparent =
      control && control->TransparentColorFlag() ? control->TransparentColorIndex() : -1;
  FillSource(w, h, Out, [&](int32_t x, int32_t y) {
    const uint8_t index = Frame.Pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    // An index beyond the table draws as black, as the renderer does.
    const gif::TGIFColor c = map && index < map->EntryCount ? (*map)[index] : gif::TGIFColor{0, 0, 0};
    return TSourcePixel{c.Red, c.Green, c.Blue, index != transparent};
  });
}

// An icon's colours and, where its alpha is below one half, transparency.
void FromIcon(platform::TIcon& Icon, Source& Out) {
  FillSource(Icon.GetWidth(), Icon.GetHeight(), Out, [&](int32_t x, int32_t y) {
    const uint32_t argb = Icon.Pixel(x, y);
    return TSourcePixel{static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb),
                        (argb >> 24) >= 0x80};
  });
}

// Gives transparent pixels the colour of the opaque pixel before them (or
// after, at the start), so that a method building its palette from the
// picture spends no colour on them.
void HideTransparentColours(Source& In) {
  if (In.Opaque.empty()) return;
  const int32_t w = In.Bitmap.GetWidth(), h = In.Bitmap.GetHeight();
  std::optional<std::array<uint8_t, 3>> last;
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(In.Bitmap.ScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = row + x * 3;
        if (In.Opaque[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]) {
          last = std::array<uint8_t, 3>{p[0], p[1], p[2]};
        } else if (last) {
          p[0] = (*last)[0], p[1] = (*last)[1], p[2] = (*last)[2];
        }
      }
    }
    if (!last) return;  // nothing opaque at all
  }
}

// Makes the frame's transparent pixels (of Opaque) use an entry of their
// own: a new one when the table has room, otherwise the entry the opaque
// pixels use least, whose pixels go to their nearest other entry.
int ReserveTransparent(gif::TGIFSubImage& Frame, const std::vector<uint8_t>& Opaque) {
  if (Opaque.empty()) return -1;
  gif::TGIFColorMap& map = *Frame.LocalColorMap;
  const size_t n = static_cast<size_t>(Frame.PixelBytes);
  std::array<size_t, 256> uses{};
  for (size_t i = 0; i < n; ++i)
    if (Opaque[i]) ++uses[Frame.Pixels[i]];
  int transparent = map.EntryCount;
  if (map.EntryCount < 256) {
    map.AddColor(0);
    // AddColor finds an existing black; the new entry must be apart.
    if (map.EntryCount == transparent) {
      map.EnsureCapacity(transparent + 1);
      map.ColorEntries[transparent] = {0, 0, 0};
      ++map.EntryCount;
    }
  } else {
    transparent = static_cast<int>(std::min_element(uses.begin(), uses.end()) - uses.begin());
    const gif::TGIFColor gone = map[transparent];
    int nearest = transparent == 0 ? 1 : 0;
    int best = 1 << 30;
    for (int j = 0; j < map.EntryCount; ++j) {
      if (j == transparent) continue;
      const int dr = map[j].Red - gone.Red, dg = map[j].Green - gone.Green, db = map[j].Blue - gone.Blue;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) best = d, nearest = j;
    }
    for (size_t i = 0; i < n; ++i)
      if (Opaque[i] && Frame.Pixels[i] == transparent) Frame.Pixels[i] = static_cast<uint8_t>(nearest);
  }
  for (size_t i = 0; i < n; ++i)
    if (!Opaque[i]) Frame.Pixels[i] = static_cast<uint8_t>(transparent);
  return transparent;
}

// Drops the entries no pixel uses, keeping the order of the others.
int DropUnusedColours(gif::TGIFSubImage& Frame, int Transparent) {
  gif::TGIFColorMap& map = *Frame.LocalColorMap;
  const size_t n = static_cast<size_t>(Frame.PixelBytes);
  std::array<bool, 256> used{};
  for (size_t i = 0; i < n; ++i) used[Frame.Pixels[i]] = true;
  std::array<uint8_t, 256> to{};
  int kept = 0;
  for (int j = 0; j < map.EntryCount; ++j) {
    if (!used[static_cast<size_t>(j)]) continue;
    to[static_cast<size_t>(j)] = static_cast<uint8_t>(kept);
    map.ColorEntries[kept++] = map[j];
  }
  if (kept == 0) return Transparent;  // no pixels
  map.EntryCount = kept;
  map.NotifyChanged();
  for (size_t i = 0; i < n; ++i) Frame.Pixels[i] = to[Frame.Pixels[i]];
  return Transparent >= 0 ? to[static_cast<size_t>(Transparent)] : -1;
}

// The frame's transparency in its graphic control extension.
void SetTransparency(gif::TGIFSubImage& Frame, int Transparent) {
  gif::TGIFGraphicControlExtension* control = Frame.ControlExtension;
  if (Transparent < 0) {
    if (control) control->Block.PackedFields &= static_cast<uint8_t>(~1u);
    Frame.HasTransparency = false;
    return;
  }
  if (!control) {
    auto made = std::make_unique<gif::TGIFGraphicControlExtension>(&Frame);
    control = made.get();
    Frame.ExtensionList->AddItem(std::move(made));
  }
  control->Block.PackedFields |= 1;
  control->Block.TransparentColorIndex = static_cast<uint8_t>(Transparent);
  Frame.HasTransparency = true;
}

// A new frame of Image holding In reduced as Opts say.
std::unique_ptr<gif::TGIFSubImage> Reduced(gif::TGIFImage& Image, Source& In, const Options& Opts) {
  auto frame = std::make_unique<gif::TGIFSubImage>(&Image);
  int transparent = -1;
  if (Opts.Method == kQuality) {
    gif::QualityBitmapToFrame(*frame, In.Bitmap, Opts.Bits, Opts.Dither,
                              In.Opaque.empty() ? nullptr : In.Opaque.data());
    if (frame->HasTransparency && frame->ControlExtension)
      transparent = frame->ControlExtension->TransparentColorIndex();
  } else {
    HideTransparentColours(In);
    frame->Assign(&In.Bitmap);
    transparent = ReserveTransparent(*frame, In.Opaque);
  }
  // The table as small as the colours used; the transparency set afresh
  // (a source frame's extensions may be put in place of the frame's own).
  transparent = DropUnusedColours(*frame, transparent);
  frame->ExtensionList->ClearItems();
  frame->HasTransparency = false;
  if (transparent >= 0) SetTransparency(*frame, transparent);
  return frame;
}

void ConvertGif(gif::TGIFImage& Source, gif::TGIFImage& Image, const Options& Opts) {
  const int count = Source.Frames->ItemCount();
  for (int i = 0; i < count; ++i) {
    gif::TGIFSubImage& from = *Source.Frames->FrameAt(i);
    if (from.IsEmptyFrame()) continue;
    tools::Source in;
    FromFrame(from, in);
    std::unique_ptr<gif::TGIFSubImage> frame = Reduced(Image, in, Opts);
    const int transparent = frame->HasTransparency ? frame->ControlExtension->TransparentColorIndex() : -1;
    frame->ImageDescriptor.ImageLeftPosition = from.ImageDescriptor.ImageLeftPosition;
    frame->ImageDescriptor.ImageTopPosition = from.ImageDescriptor.ImageTopPosition;
    // Delay, disposal, loop count, comments: the source frame's extensions,
    // as new objects of this frame; only the transparency is this frame's.
    frame->ExtensionList->ClearItems();
    frame->HasTransparency = false;
    if (from.ExtensionList->ItemCount() > 0) {
      platform::TMemoryStream stream;
      from.ExtensionList->SaveToStream(stream);
      stream.SetPosition(0);
      frame->ExtensionList->LoadFromStream(stream, frame.get());
    }
    SetTransparency(*frame, transparent);
    Image.AppendFrame(std::move(frame));
  }
  Image.Header->Descriptor.LogicalScreenWidth =
      std::max(Image.Header->Descriptor.LogicalScreenWidth, Source.Header->Descriptor.LogicalScreenWidth);
  Image.Header->Descriptor.LogicalScreenHeight =
      std::max(Image.Header->Descriptor.LogicalScreenHeight, Source.Header->Descriptor.LogicalScreenHeight);
}

}  // namespace

int RunConvert(const Args& args) {
  std::vector<std::string> files;
  Options opts;
  bool ditherGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool takesValue = a == "--reduce" || a == "--bits" || a == "--dither";
    if (takesValue && i + 1 == args.size()) throw UsageError{a + " needs a value"};
    if (a == "--reduce") {
      opts.Method = MethodNamed(args[++i]);
    } else if (a == "--bits") {
      opts.Bits = BitsOf(args[++i]);
    } else if (a == "--dither") {
      const std::string& mode = args[++i];
      if (mode == "none")
        opts.Dither = gif::NoDither;
      else if (mode == "fs")
        opts.Dither = gif::FloydSteinbergDither;
      else
        throw UsageError{"--dither takes none or fs"};
      ditherGiven = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option '" + a + "'"};
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) throw UsageError{"convert needs IN and OUT.gif"};
  // The quality method dithers unless told not to; the nine methods keep
  // their own default, no dithering.
  if (!ditherGiven && opts.Method != kQuality) opts.Dither = gif::NoDither;

  platform::TPicture picture;
  picture.LoadFromFile(files[0]);
  platform::TGraphic* graphic = picture.Graphic();
  if (!graphic || graphic->GetEmpty()) throw platform::EInvalidGraphic("The picture is empty");

  gif::TGIFImage image;
  image.ReductionMethod = opts.Method == kQuality ? uint8_t{gif::ReduceOptimized} : opts.Method;
  image.DitherMode = opts.Dither;
  image.ReductionBits = opts.Bits;
  ShowProgress(image);
  if (auto* gif = dynamic_cast<gif::TGIFImage*>(graphic)) {
    ConvertGif(*gif, image, opts);
  } else {
    Source in;
    if (auto* icon = dynamic_cast<platform::TIcon*>(graphic)) {
      FromIcon(*icon, in);
    } else if (dynamic_cast<platform::TBitmap*>(graphic)) {
      in.Bitmap.Assign(graphic);
    } else {
      in.Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
      in.Bitmap.SetSize(graphic->GetWidth(), graphic->GetHeight());
      in.Bitmap.Canvas().Draw(0, 0, graphic);
    }
    in.Bitmap.SetPixelFormat(platform::TPixelFormat::pf24bit);
    image.AppendFrame(Reduced(image, in, opts));
  }
  if (image.Frames->ItemCount() == 0) throw platform::EInvalidGraphic("The picture is empty");
  image.SaveToFile(files[1]);
  return 0;
}

}  // namespace tools
