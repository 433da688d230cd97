/*
 * Reads and writes the start and end of a GIF stream. Loading accepts the signature in any letter
 * case and retries four bytes further on when it is absent. It skips the version text, decodes the
 * 7-byte Logical Screen Descriptor, and reads or clears the global colour table according to its
 * flag. Saving takes the version from the owner image and rebuilds the packed fields from the
 * global map and owner settings. It then writes signature, version, descriptor and table in that
 * order. The trailer writes 0x3B, and on reading only warns about a wrong byte.
 */
#include "gif/decode/Header.h"

#include <cctype>
#include <cstring>

#include "gif/decode/ColorMap.h"
#include "gif/picture/GIFImage.h"

namespace gif {

using platform::TStream;

// --- header ---

void TLogicalScreenDescriptor::Decode(const uint8_t* b) {
  // Width and height are little-endian pairs at offsets 0 and 2, followed by the packed fields,
  // background index and aspect ratio at 4, 5 and 6.
  LogicalScreenWidth = GetLE16(b);
  LogicalScreenHeight = GetLE16(b + 2);
  PackedFields = b[4];
  BackgroundColorIndex = b[5];
  PixelAspectRatio = b[6];
}

void TLogicalScreenDescriptor::Encode(uint8_t* b) const {
  PutLE16(b, LogicalScreenWidth);
  PutLE16(b + 2, LogicalScreenHeight);
  b[4] = PackedFields;
  b[5] = BackgroundColorIndex;
  b[6] = PixelAspectRatio;
}

TGIFHeader::TGIFHeader(TGIFImage* OwnerImage)
    : TGIFItem(OwnerImage), GlobalColorMap(std::make_unique<TGIFGlobalColorMap>(this)) {}

TGIFHeader::~TGIFHeader() = default;

namespace {
bool IsSignature(const uint8_t* b) {
  // toupper lets a lower-case gif signature pass as well.
  return std::toupper(b[0]) == 'G' && std::toupper(b[1]) == 'I' && std::toupper(b[2]) == 'F';
}
}  // namespace

void TGIFHeader::LoadFromStream(TStream& Stream) {
  // The start position is kept so that the retry reads from exactly 4 bytes past it.
  const int64_t start = Stream.Position();
  uint8_t id[6];
  ReadExact(Stream, id, 6);
  if (!IsSignature(id)) {
    // Some files carry a 4-byte prefix in front of the signature.
    Stream.SetPosition(start + 4);
    ReadExact(Stream, id, 6);
    if (!IsSignature(id)) RaiseGIFError(msg::InvalidSignature);
  }
  // The version text is not examined: any version reads the same.
  uint8_t lsd[TLogicalScreenDescriptor::WireSize];
  ReadExact(Stream, lsd, sizeof lsd);
  Descriptor.Decode(lsd);
  // Flag 0x80 announces 2 << size entries: a size of 7 gives 256.
  if (Descriptor.PackedFields & 0x80)
    GlobalColorMap->ReadEntries(Stream, 2 << (Descriptor.PackedFields & 7));
  else
    GlobalColorMap->ClearEntries();
}

void TGIFHeader::PreparePackedFields() {
  const bool has_map = GlobalColorMap->EntryCount > 0;
  uint8_t packed = 0;
  if (has_map) packed |= 0x80;
  const int resolution = OwnerImage != nullptr ? OwnerImage->ColorResolution() : GlobalColorResolution();
  // Colour resolution goes into bits 4-6: a resolution of 7 becomes 0x70.
  packed |= static_cast<uint8_t>((resolution & 7) << 4);
  if (has_map && GlobalColorMap->UsageSorted) packed |= 0x08;
  if (has_map) {
    // The size field is filled even without a table, from the owner's depth or from the empty
    // map's depth.
    packed |= static_cast<uint8_t>((GlobalColorMap->BitDepth() - 1) & 7);
  } else {
    const int depth = OwnerImage != nullptr ? OwnerImage->BitDepth() : GlobalBitDepth();
    packed |= static_cast<uint8_t>((depth - 1) & 7);
  }
  Descriptor.PackedFields = packed;
}

void TGIFHeader::SaveToStream(TStream& Stream) {
  const GIFVersionCode version = OwnerImage != nullptr ? OwnerImage->RequiredVersion() : VersionNone;
  // A header without an owner has no version to write, so it raises.
  if (version == VersionNone) RaiseGIFError(msg::UnsupportedVersion);
  PreparePackedFields();
  uint8_t bytes[6 + TLogicalScreenDescriptor::WireSize];
  std::memcpy(bytes, "GIF", 3);
  // The 3-byte version text follows GIF, giving for example GIF89a.
  std::memcpy(bytes + 3, GIFVersionText[version], 3);
  Descriptor.Encode(bytes + 6);
  Stream.WriteBuffer(bytes, sizeof bytes);
  if (Descriptor.PackedFields & 0x80) GlobalColorMap->WriteEntries(Stream);
}

uint32_t TGIFHeader::BackgroundColorValue() {
  return GlobalColorMap->ColorAt(Descriptor.BackgroundColorIndex);
}

int TGIFHeader::GlobalBitDepth() const { return GlobalColorMap->BitDepth(); }

void TGIFHeader::AssignTo(platform::TPersistent* Dest) const {
  // Only another header receives a copy of the table and descriptor; other targets go to the base
  // class.
  if (auto* header = dynamic_cast<TGIFHeader*>(Dest)) {
    header->GlobalColorMap->Assign(GlobalColorMap.get());
    header->Descriptor = Descriptor;
    return;
  }
  TGIFItem::AssignTo(Dest);
}

// --- trailer ---

void TGIFTrailer::LoadFromStream(TStream& Stream) {
  uint8_t b = 0;
  // A missing trailer is accepted silently: many files simply end.
  if (Stream.Read(&b, 1) == 1 && b != 0x3B) ReportWarning(1, msg::InvalidTrailer);
}

void TGIFTrailer::SaveToStream(TStream& Stream) { WriteByte(Stream, 0x3B); }

}  // namespace gif
