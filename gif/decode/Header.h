#pragma once
// The header of a GIF stream (signature, version, Logical Screen Descriptor
// and global colour table) and its trailer. Defined in Header.cpp.

#include <cstdint>
#include <memory>

#include "gif/decode/Items.h"

namespace gif {

class TGIFGlobalColorMap;

// The Logical Screen Descriptor of the GIF89a standard, 7 bytes on the wire.
struct TLogicalScreenDescriptor {
  uint16_t LogicalScreenWidth = 0;
  uint16_t LogicalScreenHeight = 0;
  uint8_t PackedFields = 0;
  uint8_t BackgroundColorIndex = 0;
  uint8_t PixelAspectRatio = 0;

  static constexpr int WireSize = 7;
  void Decode(const uint8_t* Bytes);
  void Encode(uint8_t* Bytes) const;
  bool operator==(const TLogicalScreenDescriptor&) const = default;
};

class TGIFHeader : public TGIFItem {
public:
  explicit TGIFHeader(TGIFImage* OwnerImage);
  ~TGIFHeader() override;
  const char* ClassName() const noexcept override { return "TGIFHeader"; }

  void LoadFromStream(platform::TStream& Stream) override;
  void SaveToStream(platform::TStream& Stream) override;
  void PreparePackedFields();
  uint32_t BackgroundColorValue();
  int GlobalBitDepth() const;
  int GlobalColorResolution() const { return GlobalBitDepth() - 1; }

  TLogicalScreenDescriptor Descriptor;
  std::unique_ptr<TGIFGlobalColorMap> GlobalColorMap;

protected:
  void AssignTo(platform::TPersistent* Dest) const override;
};

class TGIFTrailer : public TGIFItem {
public:
  using TGIFItem::TGIFItem;
  const char* ClassName() const noexcept override { return "TGIFTrailer"; }
  void LoadFromStream(platform::TStream& Stream) override;
  void SaveToStream(platform::TStream& Stream) override;
};

}  // namespace gif
