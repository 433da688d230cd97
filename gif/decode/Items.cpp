#include "gif/decode/Items.h"

#include "gif/decode/ColorMap.h"
#include "gif/decode/Frame.h"
#include "gif/picture/GIFImage.h"
#include "gif/picture/Settings.h"

namespace gif {

using platform::TSeekOrigin;
using platform::TStream;

// --- items and lists ---

void TGIFItem::ReportWarning(uint8_t Severity, const std::string& Message) {
  if (OwnerImage != nullptr) OwnerImage->ReportWarning(this, Severity, Message);
}

void TGIFList::ReportWarning(uint8_t Severity, const std::string& Message) {
  if (OwnerImage != nullptr) OwnerImage->ReportWarning(this, Severity, Message);
}

void TGIFList::SaveToStream(TStream& Stream) {
  for (auto& item : ItemList) item->SaveToStream(Stream);
}

TGIFItem* TGIFList::ItemAt(int Index) const {
  if (Index < 0 || Index >= ItemCount()) return nullptr;
  return ItemList[static_cast<size_t>(Index)].get();
}

int TGIFList::AddItem(std::unique_ptr<TGIFItem> Item) {
  ItemList.push_back(std::move(Item));
  return ItemCount() - 1;
}

void TGIFList::DeleteItem(int Index) {
  if (Index < 0 || Index >= ItemCount()) return;
  // The item is freed while it is still in the list (its destructor may
  // look at its owner), then the entry goes.
  ItemList[static_cast<size_t>(Index)].reset();
  ItemList.erase(ItemList.begin() + Index);
}

void TGIFList::ClearItems() {
  // Front to back, as a frame's extensions must unlink in stream order.
  for (auto& item : ItemList) item.reset();
  ItemList.clear();
}

// --- frame list ---

TGIFSubImage* TGIFImageList::FrameAt(int Index) const {
  return static_cast<TGIFSubImage*>(ItemAt(Index));
}

namespace {
// Reads the next byte that is not 0x00; false at the end of the stream.
// Runs of 0x00 between blocks occur in real files and are skipped.
// Part * 100 / Whole rounded to the nearest integer, as MulDiv rounds.
uint8_t PercentOf(int64_t Part, int64_t Whole) {
  if (Whole <= 0) return 100;
  const int64_t percent = (Part * 200 + Whole) / (2 * Whole);
  return static_cast<uint8_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

bool NextBlockByte(TStream& Stream, uint8_t& b) {
  do {
    if (Stream.Read(&b, 1) != 1) return false;
  } while (b == 0x00);
  return true;
}
}  // namespace

void TGIFImageList::LoadFromStream(TStream& Stream, platform::TObject* Parent) {
  auto* image = dynamic_cast<TGIFImage*>(Parent);
  if (image == nullptr) throw platform::EInvalidCast("Invalid class typecast");
  // The pixels of the frames held so far, kept as a running total so that
  // the budget check costs the same for every frame.
  int64_t pixels = 0;
  for (int i = 0; i < ItemCount(); ++i) pixels += FrameAt(i)->PixelBytes;
  PixelBudgetTerms.fetch_add(ItemCount(), std::memory_order_relaxed);
  uint8_t b = 0;
  // A stream that simply ends keeps the frames read so far; no trailer is required.
  if (!NextBlockByte(Stream, b)) return;
  while (b != 0x3B) {
    Stream.Seek(-1, TSeekOrigin::soCurrent);
    if (b == 0x21 || b == 0x2C) {
      auto frame = std::make_unique<TGIFSubImage>(image);
      // On error the frame is freed here.
      if (!frame->LoadWithinBudget(Stream, pixels)) {
        if (pixels == 0) RaiseGIFError(msg::ImageTooLarge);
        // A picture that has frames to show keeps them, as when its data
        // end early: the frame beyond the budget goes with its extensions,
        // and the rest of the stream is left unread.
        const int64_t own = int64_t{frame->ImageDescriptor.ImageWidth} * frame->ImageDescriptor.ImageHeight;
        ReportWarning(1, own > MaxFramePixels ? msg::FrameLimitReached(MaxFramePixels)
                                              : msg::PixelLimitReached(MaxPicturePixels));
        Stream.Seek(0, TSeekOrigin::soEnd);
        return;
      }
      pixels += frame->PixelBytes;
      image->Progress(this, platform::TProgressStage::psRunning,
                      PercentOf(Stream.Position(), Stream.Size()),
                      false, platform::TRect{0, 0, 0, 0}, msg::Loading);
      AddItem(std::move(frame));
    } else {
      ReportWarning(1, msg::UnknownBlockType);
      return;
    }
    if (!NextBlockByte(Stream, b)) return;
  }
  Stream.Seek(-1, TSeekOrigin::soCurrent);
}

void TGIFImageList::SaveToStream(TStream& Stream) {
  const int n = ItemCount();
  for (int i = 0; i < n; ++i) {
    ItemList[static_cast<size_t>(i)]->SaveToStream(Stream);
    if (OwnerImage != nullptr)
      OwnerImage->Progress(this, platform::TProgressStage::psRunning,
                           PercentOf(i + 1, n), false,
                           platform::TRect{0, 0, 0, 0}, msg::Saving);
  }
}

}  // namespace gif
