/*
 * Implements the GIF picture: a header holding the logical screen and global colour map, plus a
 * list of frames, both owned through unique_ptr and built pointing back at the picture. Loading
 * clears the picture and then reads header, frames and trailer in that order. Saving writes the
 * same three in the same order, and both wrap the work in a starting and an ending progress
 * report. A cached bitmap and a palette handle are derived from header and frames, and size or
 * palette changes drop the bitmap and signal Changed.
 */
#include "gif/picture/GIFImage.h"

#include "gif/decode/ColorMap.h"
#include "gif/decode/Extensions.h"

namespace gif {

using platform::TProgressStage;
using platform::TRect;
using platform::TStream;

namespace {
// Every program that links the picture class gets the module started before
// main and shut down after it, unless the program shuts it down itself. The
// shut-down may then run from this static destructor: everything it frees is
// held by plain pointers that no other static destructor touches, so the
// order in which static objects go does not matter.
struct ModuleLifetime {
  ModuleLifetime() { StartModuleAutomatically(); }
  ~ModuleLifetime() { ShutModuleDownAtExit(); }
} g_module_lifetime;
}  // namespace

TGIFImage::TGIFImage()
    : Frames(std::make_unique<TGIFImageList>(this)),
      Header(std::make_unique<TGIFHeader>(this)),
      DrawFlags(DefaultDrawFlags),
      ReductionMethod(DefaultReductionMethod),
      ReductionBits(DefaultReductionBits),
      DitherMode(DefaultDitherMode),
      EncoderKind(DefaultEncoderKind),
      PainterPriority(DefaultPainterPriority),
      SpeedPercent(DefaultSpeedPercent) {
  // A new picture starts in the same empty state a load starts from: no frames, a 0×0 screen, an
  // empty global colour map and no palette handle.
  ClearImage();
}

TGIFImage::~TGIFImage() {
  StopAllPainters();
  DetachPainters();
  // ClearImage here also gives up any held palette handle, through SetPalette with a null handle.
  ClearImage();
  // Frames first: their colour maps and extensions still look at the header.
  Frames.reset();
  Header.reset();
}

void TGIFImage::ClearImage() {
  // Painters are stopped and the cached bitmap dropped before the frames and colour map they draw
  // from are emptied.
  StopAllPainters();
  DropBitmap();
  Frames->ClearItems();
  Header->GlobalColorMap->ClearEntries();
  Header->Descriptor.LogicalScreenHeight = 0;
  Header->Descriptor.LogicalScreenWidth = 0;
  // The packed fields are recomputed after the colour map and screen were changed, so the header
  // agrees with them.
  Header->PreparePackedFields();
  SetPalette(platform::HPALETTE{});
}

void TGIFImage::LoadFromStream(TStream& Stream) {
  Progress(this, TProgressStage::psStarting, 0, false, TRect{}, msg::Loading);
  try {
    ClearImage();
    Header->LoadFromStream(Stream);
    Frames->LoadFromStream(Stream, this);
    TGIFTrailer trailer(this);
    trailer.LoadFromStream(Stream);
  } catch (...) {
    // A failed load or save still ends its progress report, at 0 percent, before the exception
    // goes on to the caller.
    Progress(this, TProgressStage::psEnding, 0, true, TRect{}, msg::Loading);
    throw;
  }
  Progress(this, TProgressStage::psEnding, 100, true, TRect{}, msg::Loading);
}

void TGIFImage::SaveToStream(TStream& Stream) {
  Progress(this, TProgressStage::psStarting, 0, false, TRect{}, msg::Saving);
  try {
    Header->SaveToStream(Stream);
    Frames->SaveToStream(Stream);
    TGIFTrailer trailer(this);
    trailer.SaveToStream(Stream);
  } catch (...) {
    Progress(this, TProgressStage::psEnding, 0, true, TRect{}, msg::Saving);
    throw;
  }
  Progress(this, TProgressStage::psEnding, 100, true, TRect{}, msg::Saving);
}

void TGIFImage::ReportWarning(platform::TObject* Sender, uint8_t Severity, const std::string& Message) {
  // Without a handler, warnings are dropped silently.
  if (WarningHandler) WarningHandler(Sender, Severity, Message);
}

bool TGIFImage::Equals(platform::TGraphic* Other) { return Other == this; }

// Emptiness counts frames only; a screen size with no frames is still empty.
bool TGIFImage::GetEmpty() { return Frames->ItemCount() == 0; }

int32_t TGIFImage::GetWidth() { return Header->Descriptor.LogicalScreenWidth; }

int32_t TGIFImage::GetHeight() { return Header->Descriptor.LogicalScreenHeight; }

namespace {
// The logical screen is 16 bits wide in the format; other sizes cannot be stored.
void CheckScreenValue(int32_t Value) {
  // Example: 65535 passes and 65536 throws, while 0 is accepted.
  if (Value < 0 || Value > 0xFFFF) throw platform::EInvalidGraphicOperation("Invalid image size");
}
}  // namespace

void TGIFImage::SetWidth(int32_t Value) {
  CheckScreenValue(Value);
  for (int i = 0; i < Frames->ItemCount(); ++i) {
    const TGIFSubImage* frame = Frames->FrameAt(i);
    // The sum is widened to int32_t so that two 16-bit bound values, e.g. 60000 and 10000, give
    // 70000 rather than wrapping.
    if (int32_t{frame->BoundValue(1)} + frame->BoundValue(3) > Value) RaiseGIFError(msg::WidthTooSmall);
  }
  Header->Descriptor.LogicalScreenWidth = static_cast<uint16_t>(Value);
  // The cached bitmap was sized to the old screen, so it is dropped.
  DropBitmap();
  Changed(this);
}

void TGIFImage::SetHeight(int32_t Value) {
  CheckScreenValue(Value);
  for (int i = 0; i < Frames->ItemCount(); ++i) {
    const TGIFSubImage* frame = Frames->FrameAt(i);
    if (int32_t{frame->BoundValue(2)} + frame->BoundValue(4) > Value) RaiseGIFError(msg::HeightTooSmall);
  }
  Header->Descriptor.LogicalScreenHeight = static_cast<uint16_t>(Value);
  DropBitmap();
  Changed(this);
}

// A null frame raises; otherwise the frame and its extension list are pointed at this picture
// before the list takes ownership.
int TGIFImage::AppendFrame(std::unique_ptr<TGIFSubImage> Frame) {
  if (!Frame) RaiseGIFError(msg::ObjectNotSupported);
  TGIFSubImage* frame = Frame.get();
  frame->OwnerImage = this;
  frame->ExtensionList->OwnerImage = this;
  const int index = Frames->AddItem(std::move(Frame));
  auto& screen = Header->Descriptor;
  bool grown = false;
  // The screen grows to fit the frame instead of refusing it. Example: with width 100, bound
  // values 1 = 80 and 3 = 40 give 120, so the width becomes 120 and a warning is sent.
  const int32_t right = int32_t{frame->BoundValue(1)} + frame->BoundValue(3);
  if (right > screen.LogicalScreenWidth) {
    screen.LogicalScreenWidth = static_cast<uint16_t>(right);
    ReportWarning(this, 1, msg::WidthTooSmall);
    grown = true;
  }
  const int32_t bottom = int32_t{frame->BoundValue(2)} + frame->BoundValue(4);
  if (bottom > screen.LogicalScreenHeight) {
    screen.LogicalScreenHeight = static_cast<uint16_t>(bottom);
    ReportWarning(this, 1, msg::HeightTooSmall);
    grown = true;
  }
  if (grown) {
    ReportWarning(frame, 1, msg::ImageExceedsScreen);
    DropBitmap();
    Changed(this);
  }
  return index;
}

int TGIFImage::AppendFrame(platform::TPersistent* Source) {
  if (auto* frame = dynamic_cast<TGIFSubImage*>(Source)) {
    // The picture takes the frame over.
    return AppendFrame(std::unique_ptr<TGIFSubImage>(frame));
  }
  if (dynamic_cast<platform::TBitmap*>(Source) == nullptr) RaiseGIFError(msg::ObjectNotSupported);
  auto frame = std::make_unique<TGIFSubImage>(this);
  // A bitmap is converted by the new frame's own Assign.
  frame->Assign(Source);
  return AppendFrame(std::move(frame));
}

GIFVersionCode TGIFImage::RequiredVersion() const {
  GIFVersionCode version = VersionNone;
  for (int i = 0; i < Frames->ItemCount(); ++i) {
    const GIFVersionCode v = Frames->FrameAt(i)->RequiredVersion();
    if (v > version) version = v;
    // The scan takes the highest version so far and stops at the first frame needing more than
    // Version87a; with no frames the result is VersionNone.
    if (v > Version87a) break;
  }
  return version;
}

int TGIFImage::ColorResolution() const {
  int result = Header->GlobalColorResolution();
  for (int i = 0; i < Frames->ItemCount(); ++i)
    result = std::max(result, Frames->FrameAt(i)->LocalColorResolution());
  return result;
}

int TGIFImage::BitDepth() const {
  int result = Header->GlobalBitDepth();
  for (int i = 0; i < Frames->ItemCount(); ++i) result = std::max(result, Frames->FrameAt(i)->LocalBitDepth());
  return result;
}

uint32_t TGIFImage::BackgroundColorValue() { return Header->BackgroundColorValue(); }

bool TGIFImage::UsesWebPalette() const {
  if (!(DrawFlags & DrawWebPalette)) return false;
  // With both web flags set, as in the defaults, the web palette is used only when
  // PaletteDeviceDraw holds.
  if (DrawFlags & DrawWebPaletteOnPaletteDisplay) return PaletteDeviceDraw;
  return true;
}

platform::HPALETTE TGIFImage::GetPalette() {
  // A nested call while a palette is being found raises, and the Reset object clears the flag on
  // every return or throw.
  if (PaletteBusy) RaiseGIFError(msg::NoColorTable);
  PaletteBusy = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{PaletteBusy};
  // The sources are tried in a fixed order: the cached bitmap, the held handle, the web palette,
  // then the global colour map. The last two are kept in PaletteHandle, while the first frame's
  // palette is returned without being kept.
  if (CachedBitmap && CachedBitmap->GetPalette()) return CachedBitmap->GetPalette();
  if (PaletteHandle) return PaletteHandle;
  if (UsesWebPalette()) {
    PaletteHandle = WebPaletteHandle();
    return PaletteHandle;
  }
  if (Header->GlobalColorMap->EntryCount > 0) {
    PaletteHandle = Header->GlobalColorMap->ExportToPalette();
    return PaletteHandle;
  }
  if (Frames->ItemCount() > 0) return Frames->FrameAt(0)->FramePalette();
  return platform::HPALETTE{};
}

void TGIFImage::SetPalette(platform::HPALETTE Handle) {
  if (Handle == PaletteHandle) return;
  if (PaletteHandle) ReleasePalette(PaletteHandle);
  // Only a cached bitmap with a different palette counts as a change, and that is what drops it
  // and signals Changed.
  const bool changed = CachedBitmap && CachedBitmap->GetPalette() != Handle;
  if (changed) DropBitmap();
  PaletteHandle = Handle;
  if (changed) {
    SetPaletteModified(true);
    Changed(this);
  }
}

platform::TBitmap* TGIFImage::EnsureBitmap() {
  if (CachedBitmap) return CachedBitmap.get();
  CachedBitmap = std::make_unique<platform::TBitmap>();
  CachedBitmap->OnChange = [this](platform::TObject*) { Changed(this); };
  // GetPalette runs after CachedBitmap exists but before it has a palette, so its first branch
  // falls through to the picture's own sources.
  CachedBitmap->SetPalette(platform::CopyPalette(GetPalette()));
  CachedBitmap->SetHeight(GetHeight());
  CachedBitmap->SetWidth(GetWidth());
  return CachedBitmap.get();
}

}  // namespace gif
