// Extension blocks: reading, the registries, and writing back.

#include <gtest/gtest.h>

#include "gif/decode/Extensions.h"
#include "tests/gif/decode/GifTestUtil.h"

namespace {

using giftest::Bytes;
using giftest::GifBuilder;
using giftest::Load;
using giftest::Screen;

// A 2x2 picture whose only frame carries Ext in front of its image.
Bytes WithExtension(const Bytes& ext) {
  auto b = Screen(2, 2);
  // The extension bytes come before the frame, so the frame's extension list takes them as its
  // own.
  b.Raw(ext).Frame(0, 0, 2, 2, {0, 1, 2, 3});
  return b.Trailer().bytes;
}

// Writes 0x21, 0xFF, the given block size, then id and data unchanged. The size is not checked
// against the id, so AppBlock(10, "ABCDEFGH", {}) declares 10 bytes but supplies 8.
Bytes AppBlock(int size, const std::string& id, const Bytes& data) {
  GifBuilder b;
  b.Raw({0x21, 0xFF, size}).Text(id).Raw(data);
  return b.bytes;
}

// dynamic_cast yields null when the extension at that index has another class, so the ASSERT_NE
// checks below confirm which class the registry chose.
template <class T>
T* ExtensionOf(const giftest::Loaded& loaded, int index = 0) {
  return dynamic_cast<T*>(loaded.Frame(0).ExtensionList->ExtensionAt(index));
}

// Serializes one extension alone, for byte comparison with what GifBuilder writes.
Bytes Saved(gif::TGIFExtension& ext) {
  platform::TMemoryStream out;
  ext.SaveToStream(out);
  return giftest::BytesOf(out);
}

TEST(Extensions, GraphicControlFields) {
  auto loaded = Load(WithExtension(GifBuilder().Gce(10, 2, true, 5).bytes));
  ASSERT_EQ(loaded.error, "");
  auto* gce = ExtensionOf<gif::TGIFGraphicControlExtension>(loaded);
  ASSERT_NE(gce, nullptr);
  EXPECT_EQ(gce->DelayTime(), 10);
  EXPECT_EQ(gce->DisposalMethod(), 2);
  EXPECT_TRUE(gce->TransparentColorFlag());
  EXPECT_EQ(gce->TransparentColorIndex(), 5);
  EXPECT_TRUE(loaded.Frame(0).HasTransparency);
  EXPECT_EQ(loaded.Frame(0).ControlExtension, gce);
  // Saving gives back exactly the bytes the builder produced.
  EXPECT_EQ(Saved(*gce), GifBuilder().Gce(10, 2, true, 5).bytes);
  EXPECT_EQ(gce->RequiredVersion(), gif::Version89a);
}

// Of two control blocks, the first becomes ControlExtension, but the second one's transparent flag
// still sets HasTransparency.
TEST(Extensions, FirstGraphicControlIsTheFramesAndIsNotReplaced) {
  auto loaded = Load(WithExtension(GifBuilder().Gce(1, 0, false, 0).Gce(2, 0, true, 1).bytes));
  ASSERT_EQ(loaded.error, "");
  auto& frame = loaded.Frame(0);
  auto* first = ExtensionOf<gif::TGIFGraphicControlExtension>(loaded, 0);
  EXPECT_EQ(frame.ControlExtension, first);
  EXPECT_TRUE(frame.HasTransparency);  // set by the second one
  frame.ExtensionList->DeleteItem(0);
  // Deleting the first block clears ControlExtension without promoting the second. Deleting the
  // second then clears HasTransparency.
  EXPECT_EQ(frame.ControlExtension, nullptr);
  frame.ExtensionList->DeleteItem(0);
  EXPECT_FALSE(frame.HasTransparency);
}

TEST(Extensions, ShortGraphicControlWarnsAndKeepsTheBytesRead) {
  auto b = Screen(2, 2);
  b.Raw({0x21, 0xF9, 4, 0x09, 0x34});  // size, packed (disposal 2, transparent), low delay byte
  auto loaded = Load(b.bytes);
  EXPECT_EQ(loaded.error, "");
  // A block declaring 4 bytes with 2 present only warns. BlockSize keeps the declared 4, and the
  // unread fields stay 0.
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{"TGIFGraphicControlExtension: Premature end of data"});
  ASSERT_EQ(loaded.FrameCount(), 1);
  // The frame's HasTransparency stays false even though the partial block's flag bit reads as set.
  EXPECT_FALSE(loaded.Frame(0).HasTransparency);
  auto* gce = ExtensionOf<gif::TGIFGraphicControlExtension>(loaded);
  ASSERT_NE(gce, nullptr);
  EXPECT_EQ(gce->Block.BlockSize, 4);
  EXPECT_EQ(gce->DisposalMethod(), 2);
  EXPECT_TRUE(gce->TransparentColorFlag());
  // Only the low delay byte was present, so the delay is 0x34.
  EXPECT_EQ(gce->DelayTime(), 0x34);
  EXPECT_EQ(gce->TransparentColorIndex(), 0);
}

struct RefusedCase {
  const char* name;
  Bytes ext;
  std::string error;
  bool at_end = false;  // the stream ends after the block instead of a frame following
};

class RefusedExtension : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedExtension, RefusesTheFile) {
  const RefusedCase& c = GetParam();
  // at_end cases put nothing after the block, because their refusal comes from running out of
  // data.
  auto loaded = Load(c.at_end ? Screen(2, 2).Raw(c.ext).bytes : WithExtension(c.ext));
  EXPECT_EQ(loaded.error, c.error);
  EXPECT_EQ(loaded.FrameCount(), 0);
  // A refused file keeps the screen width read from its header.
  EXPECT_EQ(loaded.image->GetWidth(), 2);  // the header stays
}

// A loop sub-block must have size 3 and id 1 and be followed by a zero terminator. The short
// comment and plain-text blocks are errors, unlike the short control block that only warns.
INSTANTIATE_TEST_SUITE_P(
    Extensions, RefusedExtension,
    testing::Values(
        RefusedCase{"UnknownLabel", {0x21, 0x02, 1, 0, 0}, "GIFException: Unknown extension type"},
        RefusedCase{"LoopSubBlockSize4", AppBlock(11, "NETSCAPE2.0", {4, 1, 0, 0, 0, 0}),
                    "GIFException: Invalid GIF data"},
        RefusedCase{"LoopSubBlockId2", AppBlock(11, "NETSCAPE2.0", {3, 2, 0, 0, 0}), "GIFException: Invalid GIF data"},
        RefusedCase{"LoopWithoutTerminator", AppBlock(11, "NETSCAPE2.0", {3, 1, 0, 0, 7}),
                    "GIFException: Invalid GIF data"},
        RefusedCase{"AppBlockSize9", AppBlock(9, "NETSCAPE", {1, 0}),
                    "GIFException: Unsupported Application Extension block size"},
        RefusedCase{"ShortComment", {0x21, 0xFE, 10, 'a', 'b'}, "GIFException: Premature end of data", true},
        RefusedCase{"ShortPlainText", {0x21, 0x01, 12, 0, 0}, "GIFException: Premature end of data", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream ends inside an application block.
TEST(Extensions, StreamEndingInsideApplicationBlocks) {
  // Ending right after the label, or inside an identifier shorter than declared, gives "Unknown
  // extension type". Ending inside or after the loop sub-block gives "Premature end of data".
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{0x21, 0xFF}, "GIFException: Unknown extension type"},
      {AppBlock(10, "ABCDEFGH", {}), "GIFException: Unknown extension type"},
      // The loop class looks for its sub-block size while resolving.
      {AppBlock(11, "NETSCAPE2.0", {}), "GIFException: Unknown extension type"},
      {AppBlock(11, "NETSCAPE2.0", {3, 1}), "GIFException: Premature end of data"},
      {AppBlock(11, "NETSCAPE2.0", {3, 1, 5, 0}), "GIFException: Premature end of data"},
  };
  for (const auto& [bytes, error] : cases) {
    auto b = Screen(2, 2);
    auto loaded = Load(b.Raw(bytes).bytes);
    EXPECT_EQ(loaded.error, error) << testing::PrintToString(bytes);
  }
}

// ANIMEXTS1.0 resolves to the same loop class. Saving the second block writes that identifier
// back, not the NETSCAPE one.
TEST(Extensions, LoopBlocksInStreamOrder) {
  auto loaded = Load(WithExtension(GifBuilder().Loop(0).Loop(7, "ANIMEXTS1.0").bytes));
  ASSERT_EQ(loaded.error, "");
  auto* first = ExtensionOf<gif::TGIFAppExtNSLoop>(loaded, 0);
  auto* second = ExtensionOf<gif::TGIFAppExtNSLoop>(loaded, 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->LoopCount, 0);
  EXPECT_EQ(second->LoopCount, 7);
  EXPECT_EQ(Saved(*second), GifBuilder().Loop(7, "ANIMEXTS1.0").bytes);
}

TEST(Extensions, UnknownApplicationsAreKeptRaw) {
  const struct {
    Bytes in, out;
  } cases[] = {
      // Unregistered identifier: the same bytes come back.
      {AppBlock(11, "XMP DataXMP", {3, 'a', 'b', 'c', 1, 'd', 0}), AppBlock(11, "XMP DataXMP", {3, 'a', 'b', 'c', 1, 'd', 0})},
      // Size 10, whatever the identifier: written with size 11 and a zero 11th byte.
      {AppBlock(10, "NETSCAPE2.", {2, 'x', 'y', 0}), [] {
         // The expected output for the size-10 case: an 11-byte header over the 10-character
         // identifier, a zero byte, then the data sub-blocks.
         Bytes b = AppBlock(11, "NETSCAPE2.", {});
         b.push_back(0);
         for (int v : std::initializer_list<int>{2, 'x', 'y', 0}) b.push_back(static_cast<uint8_t>(v));
         return b;
       }()},
      // Longer identifier blocks come back whole.
      {AppBlock(14, "NETSCAPE2.0abc", {3, 1, 0, 0, 0}), AppBlock(14, "NETSCAPE2.0abc", {3, 1, 0, 0, 0})},
      // The first identifier byte is no block size: this is no loop block.
      {AppBlock(12, "\x0B" "NETSCAPE2.0", {3, 1, 5, 0, 0}), AppBlock(12, "\x0B" "NETSCAPE2.0", {3, 1, 5, 0, 0})},
  };
  for (const auto& c : cases) {
    auto loaded = Load(WithExtension(c.in));
    ASSERT_EQ(loaded.error, "") << testing::PrintToString(c.in);
    auto* app = ExtensionOf<gif::TGIFUnknownAppExtension>(loaded);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(Saved(*app), c.out);
  }
}

TEST(Extensions, CommentSubBlocksAndStrings) {
  const std::string s255(255, 'a'), s45(45, 'b');
  // Lines of 255 and 45 bytes, and a line holding a zero byte.
  auto loaded = Load(WithExtension(GifBuilder().Comment({s255, s45, std::string("ab\0cd", 5)}).bytes));
  ASSERT_EQ(loaded.error, "");
  auto* comment = ExtensionOf<gif::TGIFCommentExtension>(loaded);
  ASSERT_NE(comment, nullptr);
  ASSERT_EQ(comment->CommentLines.Count(), 3);
  EXPECT_EQ(comment->CommentLines[0], s255);
  EXPECT_EQ(comment->CommentLines[1], s45);
  EXPECT_EQ(comment->CommentLines[2], "ab");  // cut at the zero byte

  // A 300-byte line is written as sub-blocks of 255 and 45 bytes. Separate lines get separate
  // sub-blocks. A single empty line writes the same bytes as a comment with no lines.
  const struct {
    std::vector<std::string> lines;
    Bytes out;
  } writes[] = {
      {{std::string(300, 'x')}, GifBuilder().Comment({std::string(255, 'x'), std::string(45, 'x')}).bytes},
      {{std::string(10, 'p'), std::string(10, 'q')},
       GifBuilder().Comment({std::string(10, 'p'), std::string(10, 'q')}).bytes},
      {{""}, GifBuilder().Comment({}).bytes},
  };
  for (const auto& w : writes) {
    gif::TGIFCommentExtension ext(nullptr);
    for (const auto& line : w.lines) ext.CommentLines.Add(line);
    EXPECT_EQ(Saved(ext), w.out);
  }
}

TEST(Extensions, PlainTextRoundTrip) {
  GifBuilder text;
  // Block size 12, then four 16-bit grid fields (left 1, top 2, width 30, height 40). Then cell
  // width 8, cell height 16, foreground 1 and background 0, a 5-byte text sub-block and the
  // terminator.
  text.Raw({0x21, 0x01, 12}).U16(1).U16(2).U16(30).U16(40).Raw({8, 16, 1, 0, 5}).Text("hello").Raw({0});
  auto loaded = Load(WithExtension(text.bytes));
  ASSERT_EQ(loaded.error, "");
  auto* ext = ExtensionOf<gif::TGIFTextExtension>(loaded);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->PlainTextBlock.TextGridWidth, 30);
  EXPECT_EQ(ext->PlainTextBlock.CharacterCellHeight, 16);
  ASSERT_EQ(ext->TextLines.Count(), 1);
  EXPECT_EQ(ext->TextLines[0], "hello");
  // Saving reproduces the input bytes exactly.
  EXPECT_EQ(Saved(*ext), text.bytes);
}

TEST(Extensions, InvalidIntroducerInsideTheListWarns) {
  // A GCE, then a byte that is no introducer: the list stops, the frame
  // takes that byte as its image separator.
  auto b = Screen(2, 2);
  // 0x2D stands where an introducer or 0x2C separator would be. It is followed by descriptor
  // fields for a 2x2 frame, packed byte 0 and the pixels.
  b.Gce(0, 0, false, 0).Raw({0x2D}).U16(0).U16(0).U16(2).U16(2).Raw({0}).Pixels({0, 1, 2, 3});
  auto loaded = Load(b.Trailer().bytes);
  ASSERT_EQ(loaded.error, "");
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{"TGIFExtensionList: Invalid extension introducer"});
  // The frame keeps the odd byte as its separator instead of refusing the image.
  EXPECT_EQ(loaded.Frame(0).ImageDescriptor.ImageSeparator, 0x2D);
  EXPECT_EQ(loaded.Frame(0).PixelBytes, 4);
}

// Label 0xF9 maps to the control class and 0x02 to nothing. Identifier lookup distinguishes case,
// as the lowercase netscape2.0 finds no class.
TEST(Extensions, RegistriesPreferTheLaterEntry) {
  auto& labels = gif::ExtensionRegistry();
  EXPECT_EQ(labels.ClassForLabel(0xF9), &gif::TGIFGraphicControlExtension::Class);
  EXPECT_EQ(labels.ClassForLabel(0x02), nullptr);
  auto& ids = gif::AppExtensionRegistry();
  EXPECT_EQ(ids.ClassForIdentifier(reinterpret_cast<const uint8_t*>("ANIMEXTS1.0")), &gif::TGIFAppExtNSLoop::Class);
  EXPECT_EQ(ids.ClassForIdentifier(reinterpret_cast<const uint8_t*>("netscape2.0")), nullptr);
  // Label 0x02 is bound to the comment class, whose own label differs.
  labels.RegisterLabel(0x02, &gif::TGIFCommentExtension::Class);
  auto loaded = Load(WithExtension({0x21, 0x02, 1, 'z', 0}));
  // The comment class reads it but finds a label that is not its own.
  EXPECT_EQ(loaded.error, "GIFException: Internal error: Extension Instance does not match Extension Label");
  // Tests share one process, so the registries are reset here before the following tests run.
  gif::FreeExtensionRegistries();  // back to the built-in entries on next use
  EXPECT_EQ(gif::ExtensionRegistry().ClassForLabel(0x02), nullptr);
}

// A graphic control block read as raw sub-blocks by a later registration.
class TRawControlBlock : public gif::TGIFCommentExtension {
public:
  using TGIFCommentExtension::TGIFCommentExtension;
  // Reporting 0xF9 as its own label lets this class pass the label check that the comment class
  // failed in the previous test.
  uint8_t ExtensionLabel() const override { return 0xF9; }
  static const gif::TGIFExtensionClass Class;
};
// The third callable returns its own class without reading the stream, so no subclass is chosen
// from the data.
const gif::TGIFExtensionClass TRawControlBlock::Class{
    "TRawControlBlock", [](gif::TGIFSubImage* frame) -> std::unique_ptr<gif::TGIFExtension> {
      return std::make_unique<TRawControlBlock>(frame);
    },
    [](const gif::TGIFExtensionClass* self, platform::TStream&) { return self; }};

// Both registries now hold a second entry for a key that already has a built-in one.
TEST(Extensions, DuplicateRegistrationsAreWonByTheLaterOne) {
  gif::ExtensionRegistry().RegisterLabel(0xF9, &TRawControlBlock::Class);
  const gif::TApplicationIdentifier netscape{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  gif::AppExtensionRegistry().RegisterIdentifier(netscape, &gif::TGIFUnknownAppExtension::Class);
  EXPECT_EQ(gif::ExtensionRegistry().ClassForLabel(0xF9), &TRawControlBlock::Class);
  EXPECT_EQ(gif::AppExtensionRegistry().ClassForIdentifier(netscape.data()), &gif::TGIFUnknownAppExtension::Class);

  auto loaded = Load(WithExtension(GifBuilder().Gce(10, 2, true, 5).Loop(3).bytes));
  // The reset comes before the assertions, so a failing ASSERT, which returns at once, cannot
  // leave the later registrations in place.
  gif::FreeExtensionRegistries();  // back to the built-in entries on next use
  ASSERT_EQ(loaded.error, "");
  auto* gce = ExtensionOf<TRawControlBlock>(loaded, 0);
  ASSERT_NE(gce, nullptr);
  // The control block's 4 data bytes are read as one comment sub-block. Since it is not of the
  // control class, the frame gets no ControlExtension.
  EXPECT_EQ(gce->CommentLines.Count(), 1);
  EXPECT_EQ(loaded.Frame(0).ControlExtension, nullptr);
  auto* loop = ExtensionOf<gif::TGIFUnknownAppExtension>(loaded, 1);
  ASSERT_NE(loop, nullptr);
  // The raw class writes the loop block back byte for byte.
  EXPECT_EQ(Saved(*loop), GifBuilder().Loop(3).bytes);

  // After the reset, the same bytes resolve to the built-in classes again.
  auto again = Load(WithExtension(GifBuilder().Gce(10, 2, true, 5).Loop(3).bytes));
  EXPECT_NE(ExtensionOf<gif::TGIFGraphicControlExtension>(again, 0), nullptr);
  EXPECT_NE(ExtensionOf<gif::TGIFAppExtNSLoop>(again, 1), nullptr);
}

TEST(Extensions, TransparentIndexIsCheckedAgainstTheColourMap) {
  auto loaded = Load(WithExtension(GifBuilder().Gce(0, 0, true, 1).bytes));
  auto* gce = ExtensionOf<gif::TGIFGraphicControlExtension>(loaded);
  ASSERT_NE(gce, nullptr);
  // Index 3 is accepted without a warning.
  gce->SetTransparentColorIndex(3);
  EXPECT_EQ(gce->TransparentColorIndex(), 3);
  EXPECT_TRUE(loaded.warnings.empty());
  // Index 4 is refused: the index becomes 0 and a warning is raised. The limit lies between 3 and
  // 4 for this picture's colour map.
  gce->SetTransparentColorIndex(4);
  EXPECT_EQ(gce->TransparentColorIndex(), 0);
  EXPECT_EQ(loaded.warnings, std::vector<std::string>{"TGIFGraphicControlExtension: Invalid color index"});
}

}  // namespace
