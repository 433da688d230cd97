/*
 * Holds one GIF frame and moves it between the wire and memory. Loading resets the frame, reads
 * the extensions before the image block, and peeks at the next byte. It then decodes the 10-byte
 * Image Descriptor and any local colour table, and checks the pixel budget before DecodePixels
 * allocates anything. Saving goes the other way: extensions, packed fields rebuilt from the local
 * colour map, descriptor, table, then image data. The frame also caches rendering state (bitmap,
 * mask handle, palette handle), which ResetFrame and the destructor release.
 */
#include "gif/decode/Frame.h"

#include <cstring>
#include <new>

#include "gif/decode/Extensions.h"
#include "gif/picture/Settings.h"
#include "gif/encode/ImageData.h"
#include "gif/picture/GIFImage.h"
#include "platform/graphics/Bitmap.h"

namespace gif {

using platform::TStream;

// Wire layout: the separator at offset 0, then left, top, width and height as little-endian pairs
// at offsets 1, 3, 5 and 7, and the packed fields at 9. Encode writes the same offsets.
void TImageDescriptor::Decode(const uint8_t* b) {
  ImageSeparator = b[0];
  ImageLeftPosition = GetLE16(b + 1);
  ImageTopPosition = GetLE16(b + 3);
  ImageWidth = GetLE16(b + 5);
  ImageHeight = GetLE16(b + 7);
  PackedFields = b[9];
}

void TImageDescriptor::Encode(uint8_t* b) const {
  b[0] = ImageSeparator;
  PutLE16(b + 1, ImageLeftPosition);
  PutLE16(b + 3, ImageTopPosition);
  PutLE16(b + 5, ImageWidth);
  PutLE16(b + 7, ImageHeight);
  b[9] = PackedFields;
}

TGIFSubImage::TGIFSubImage(TGIFImage* OwnerImage)
    : TGIFItem(OwnerImage),
      LocalColorMap(std::make_unique<TGIFLocalColorMap>(this)),
      ExtensionList(std::make_unique<TGIFExtensionList>(OwnerImage)) {}

// The frame is cleared first, while its extension list and colour map still exist, and then the
// list is freed before the map.
TGIFSubImage::~TGIFSubImage() {
  ResetFrame();
  ExtensionList.reset();
  LocalColorMap.reset();  // its last notification may release PaletteHandle
  // Any palette handle still held at this point is released here.
  if (PaletteHandle) {
    ReleasePalette(PaletteHandle);
    PaletteHandle = platform::HPALETTE{};
  }
}

GIFVersionCode TGIFSubImage::RequiredVersion() const {
  // A sorted table sets the descriptor's sort flag, which 87a lacks. Otherwise the first extension
  // that needs 89a decides.
  if (LocalColorMap->UsageSorted) return Version89a;
  for (int i = 0; i < ExtensionList->ItemCount(); ++i)
    if (ExtensionList->ItemAt(i)->RequiredVersion() == Version89a) return Version89a;
  return Version87a;
}

void TGIFSubImage::ResetFrame() {
  ExtensionList->ClearItems();
  LocalColorMap->ClearEntries();
  Pixels.reset();
  PixelBytes = 0;
  ImageDescriptor.ImageWidth = 0;
  ImageDescriptor.ImageHeight = 0;
  HasTransparency = false;
  // The control extension lives in ExtensionList, which was cleared above, so the pointer would
  // dangle.
  ControlExtension = nullptr;
  ReleaseBitmap();
  ReleaseMask();
}

void TGIFSubImage::AllocatePixels() {
  Pixels.reset();
  PixelBytes = 0;
  // The product is taken in 64 bits because 65535 x 65535 = 4,294,836,225 would overflow 32 bits.
  // Such a size is rejected here as above MaxFramePixels.
  const int64_t size = int64_t{ImageDescriptor.ImageWidth} * ImageDescriptor.ImageHeight;
  if (size > MaxFramePixels) RaiseGIFError(msg::ImageTooLarge);
  PixelBytes = static_cast<int32_t>(size);
  // A zero width or height leaves Pixels null and PixelBytes at 0.
  if (PixelBytes <= 0) return;
  try {
    Pixels.reset(new uint8_t[static_cast<size_t>(PixelBytes)]);
  } catch (const std::bad_alloc&) {
    // PixelBytes goes back to 0 so that it never counts bytes that were not allocated.
    PixelBytes = 0;
    throw platform::EOutOfMemory("Out of memory");
  }
}

bool TGIFSubImage::IsEmptyFrame() const {
  return !(Pixels && PixelBytes > 0 && ImageDescriptor.ImageHeight > 0 &&
           ImageDescriptor.ImageWidth > 0);
}

// Which selects 1 for left, 2 for top, 3 for width and 4 for height; any other value reads 0.
uint16_t TGIFSubImage::BoundValue(int Which) const {
  switch (Which) {
    case 1: return ImageDescriptor.ImageLeftPosition;
    case 2: return ImageDescriptor.ImageTopPosition;
    case 3: return ImageDescriptor.ImageWidth;
    case 4: return ImageDescriptor.ImageHeight;
    default: return 0;
  }
}

// Only the descriptor field changes: Pixels and PixelBytes keep their old size, and other Which
// values are ignored.
void TGIFSubImage::SetBoundValue(int Which, uint16_t Value) {
  switch (Which) {
    case 1: ImageDescriptor.ImageLeftPosition = Value; break;
    case 2: ImageDescriptor.ImageTopPosition = Value; break;
    case 3: ImageDescriptor.ImageWidth = Value; break;
    case 4: ImageDescriptor.ImageHeight = Value; break;
    default: break;
  }
}

// A non-empty local table wins, then a non-empty global one. With neither, the empty local map is
// returned.
TGIFColorMap* TGIFSubImage::EffectiveColorMap() const {
  if (LocalColorMap->EntryCount > 0) return LocalColorMap.get();
  if (OwnerImage != nullptr && OwnerImage->Header->GlobalColorMap->EntryCount > 0)
    return OwnerImage->Header->GlobalColorMap.get();
  return LocalColorMap.get();
}

void TGIFSubImage::LoadFromStream(TStream& Stream) {
  int64_t before = 0;
  if (OwnerImage != nullptr) {
    // Sums the pixels of every other frame in the owner's list, wherever it stands, and counts one
    // budget term per listed frame.
    for (int i = 0; i < OwnerImage->Frames->ItemCount(); ++i) {
      const TGIFSubImage* frame = OwnerImage->Frames->FrameAt(i);
      if (frame != this) before += frame->PixelBytes;
    }
    PixelBudgetTerms.fetch_add(OwnerImage->Frames->ItemCount(), std::memory_order_relaxed);
  }
  if (!LoadWithinBudget(Stream, before)) RaiseGIFError(msg::ImageTooLarge);
}

bool TGIFSubImage::LoadWithinBudget(TStream& Stream, int64_t PixelsBefore) {
  ResetFrame();
  ExtensionList->LoadFromStream(Stream, this);
  uint8_t next = 0;
  if (Stream.Read(&next, 1) != 1) return true;  // extensions only, at the end of the stream
  // Steps back so that the descriptor read below starts at the byte just peeked.
  Stream.Seek(-1, platform::TSeekOrigin::soCurrent);
  if (next == 0x3B || next == 0x00) return true;  // extensions only, no image block

  // Image Descriptor; any byte that reaches here starts an image block.
  uint8_t bytes[TImageDescriptor::WireSize];
  ReadExact(Stream, bytes, sizeof bytes);
  ImageDescriptor.Decode(bytes);
  if (ImageDescriptor.ImageHeight == 0 || ImageDescriptor.ImageWidth == 0) {
    // Some writers leave the size 0 meaning "the whole screen".
    ImageDescriptor.ImageHeight = OwnerImage != nullptr ? OwnerImage->Header->Descriptor.LogicalScreenHeight : 0;
    ImageDescriptor.ImageWidth = OwnerImage != nullptr ? OwnerImage->Header->Descriptor.LogicalScreenWidth : 0;
    ReportWarning(1, msg::ImageExceedsScreen);
  }
  // Bit 0x80 flags a local table of 2 << size entries: size bits of 7 give 256, and 0 gives 2.
  if (ImageDescriptor.PackedFields & 0x80)
    LocalColorMap->ReadEntries(Stream, 2 << (ImageDescriptor.PackedFields & 7));
  // A few descriptor bytes can announce gigabytes: the budget is checked
  // before anything is allocated.
  const int64_t pixels = int64_t{ImageDescriptor.ImageWidth} * ImageDescriptor.ImageHeight;
  PixelBudgetTerms.fetch_add(1, std::memory_order_relaxed);
  // Returning false skips DecodePixels and leaves the stream after the descriptor and colour
  // table. For example, 40000 x 40000 = 1,600,000,000 passes the frame limit but still fails when
  // PixelsBefore plus that exceeds MaxPicturePixels.
  if (pixels > MaxFramePixels || PixelsBefore + pixels > MaxPicturePixels) return false;
  DecodePixels(Stream);
  return true;
}

void TGIFSubImage::LoadFromNamedFile(const std::string& FileName) {
  // The file is opened for reading and closed when stream leaves scope, including when loading
  // throws.
  platform::TFileStream stream(FileName, platform::fmOpenRead);
  LoadFromStream(stream);
}

void TGIFSubImage::PreparePackedFields() {
  // Bit 0x80 marks the local table, 0x20 its sort order, and the low three bits its size. A depth
  // of 8 stores 7, which is read back as 2 << 7 = 256 entries.
  uint8_t packed = ImageDescriptor.PackedFields & 0x58;  // interlace and reserved bits stay
  if (LocalColorMap->EntryCount > 0) {
    packed |= 0x80;
    if (LocalColorMap->UsageSorted) packed |= 0x20;
    packed |= static_cast<uint8_t>(LocalColorResolution() & 7);
  }
  ImageDescriptor.PackedFields = packed;
}

void TGIFSubImage::SaveToStream(TStream& Stream) {
  ExtensionList->SaveToStream(Stream);
  // Extensions are written even for an empty frame, which then gets no descriptor or image data.
  if (IsEmptyFrame()) return;
  // Packed fields are rebuilt before encoding so that they match the current local table.
  PreparePackedFields();
  uint8_t bytes[TImageDescriptor::WireSize];
  ImageDescriptor.Encode(bytes);
  Stream.WriteBuffer(bytes, sizeof bytes);
  LocalColorMap->WriteEntries(Stream);
  WriteImageData(*this, Stream);
}

// --- rendering state ---

void TGIFSubImage::ReleaseBitmap() { FrameBitmap.reset(); }

// MaskStale is set even when no mask handle exists.
void TGIFSubImage::ReleaseMask() {
  if (MaskHandle) {
    platform::DeleteObject(MaskHandle);
    MaskHandle = platform::HBITMAP{};
  }
  MaskStale = true;
}

void TGIFSubImage::SetFramePalette(platform::HPALETTE Handle) {
  // Setting the held handle again changes nothing. Otherwise the old handle is released before the
  // new one is taken.
  if (Handle == PaletteHandle) return;
  if (PaletteHandle) ReleasePalette(PaletteHandle);
  bool dropped = false;
  // A bitmap built on another palette is dropped, and only in that case is the owner told that the
  // palette changed.
  if (FrameBitmap && FrameBitmap->GetPalette() != Handle) {
    FrameBitmap.reset();
    dropped = true;
  }
  PaletteHandle = Handle;
  if (dropped && OwnerImage != nullptr) {
    OwnerImage->SetPaletteModified(true);
    OwnerImage->Changed(this);
  }
}

platform::HPALETTE TGIFSubImage::FramePalette() {
  // Looks in order at the bitmap's palette, the held handle, the web palette, then the local
  // table. The first two are returned as they are; the next two are stored in PaletteHandle for
  // later calls.
  if (FrameBitmap && FrameBitmap->GetPalette()) return FrameBitmap->GetPalette();
  if (PaletteHandle) return PaletteHandle;
  if (OwnerImage != nullptr && OwnerImage->UsesWebPalette()) {
    PaletteHandle = WebPaletteHandle();
  } else if (LocalColorMap->EntryCount > 0) {
    PaletteHandle = LocalColorMap->ExportToPalette();
  } else {
    // The owner's palette is returned but not stored in PaletteHandle.
    return OwnerImage != nullptr ? OwnerImage->GetPalette() : platform::HPALETTE{};
  }
  return PaletteHandle;
}

}  // namespace gif
