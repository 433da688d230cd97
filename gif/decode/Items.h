#pragma once
// The GIF stream as a sequence of items: the item and list bases and the
// frame list with its block dispatch loop. The header and trailer are in
// Header.h, errors and messages in Errors.h, byte helpers in ByteIO.h (both
// included here, as every item uses them).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gif/decode/ByteIO.h"
#include "gif/decode/Errors.h"
#include "platform/rtl/Object.h"
#include "platform/rtl/Streams.h"

namespace gif {

class TGIFImage;
class TGIFSubImage;

enum GIFVersionCode : uint8_t { VersionNone = 0, Version87a = 1, Version89a = 2 };

// Indexed by GIFVersionCode; VersionNone has no text.
inline constexpr const char* GIFVersionText[3] = {nullptr, "87a", "89a"};

class TGIFItem : public platform::TPersistent {
public:
  explicit TGIFItem(TGIFImage* OwnerImage) : OwnerImage(OwnerImage) {}
  const char* ClassName() const noexcept override { return "TGIFItem"; }

  virtual GIFVersionCode RequiredVersion() const { return Version87a; }
  virtual void ReportWarning(uint8_t Severity, const std::string& Message);
  virtual void SaveToStream(platform::TStream& Stream) = 0;
  virtual void LoadFromStream(platform::TStream& Stream) = 0;

  TGIFImage* OwnerImage;  // not owned
};

// A list of items that it frees when they are deleted or cleared.
class TGIFList : public platform::TPersistent {
public:
  explicit TGIFList(TGIFImage* OwnerImage) : OwnerImage(OwnerImage) {}
  ~TGIFList() override { ClearItems(); }
  TGIFList(const TGIFList&) = delete;
  TGIFList& operator=(const TGIFList&) = delete;
  const char* ClassName() const noexcept override { return "TGIFList"; }

  virtual void ReportWarning(uint8_t Severity, const std::string& Message);
  virtual void SaveToStream(platform::TStream& Stream);
  virtual void LoadFromStream(platform::TStream& Stream, platform::TObject* Parent) = 0;

  TGIFItem* ItemAt(int Index) const;
  int ItemCount() const { return static_cast<int>(ItemList.size()); }
  TGIFItem* FirstItem() const { return ItemAt(0); }
  int AddItem(std::unique_ptr<TGIFItem> Item);
  void DeleteItem(int Index);
  void ClearItems();

  TGIFImage* OwnerImage;  // not owned

protected:
  std::vector<std::unique_ptr<TGIFItem>> ItemList;
};

class TGIFImageList : public TGIFList {
public:
  using TGIFList::TGIFList;
  const char* ClassName() const noexcept override { return "TGIFImageList"; }

  TGIFSubImage* FrameAt(int Index) const;
  void LoadFromStream(platform::TStream& Stream, platform::TObject* Parent) override;
  void SaveToStream(platform::TStream& Stream) override;
};

}  // namespace gif
