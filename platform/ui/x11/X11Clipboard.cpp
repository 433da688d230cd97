// The CLIPBOARD selection: owning it, serving it (INCR for large data)
// and reading what another program holds.

#include "platform/ui/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/graphics/Clipboard.h"  // format numbers and names

namespace platform::x11 {

namespace {

// Keeps the data the program put on the CLIPBOARD selection, answers other clients' requests for
// it, and fetches the selection from another owner when the program does not hold it. SetClipboard
// claims ownership through the hidden owner window. ServeSelection answers each SelectionRequest
// that the event loop hands it, and ContinueTransfer sends the next piece of a large answer each
// time the requestor deletes the property. Reading goes through ConvertSelection, which waits in
// WaitForEvent for up to kClipboardTimeoutMs (3000 ms) while still serving requests made to this
// program. ClipboardTarget turns each format number into the target atom name used on both sides,
// and bitmaps travel as BMP files.
constexpr int kClipboardTimeoutMs = 3000;
// Anything larger than this goes out as INCR; for example, 150 KiB is sent as pieces of 64, 64 and
// 22 KiB, then an empty end piece.
constexpr size_t kIncrChunk = 64 * 1024;  // pieces of a large selection transfer

}  // namespace

// ---- The CLIPBOARD selection ----

std::vector<uint8_t> TX11Backend::TargetData(uint16_t format) const {
  auto it = clipboard_.find(format);
  if (it == clipboard_.end()) return {};
  const std::vector<uint8_t>& data = it->second;
  bool bitmap = format == 2 || format == 8;  // CF_BITMAP, CF_DIB
  // Other formats, data that is already a BMP file, and anything shorter than a 40-byte info
  // header go out unchanged.
  if (!bitmap || (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') || data.size() < 40) return data;
  // A packed DIB goes out as a BMP file: a file header in front.
  uint32_t headerSize;
  std::memcpy(&headerSize, data.data(), 4);
  uint16_t bits;
  std::memcpy(&bits, data.data() + 14, 2);
  uint32_t used;
  std::memcpy(&used, data.data() + 32, 4);
  uint32_t compression;
  std::memcpy(&compression, data.data() + 16, 4);
  // Up to 8 bits per pixel, the colour table has the used count from offset 32 or, when that is 0,
  // 2^bits entries; for example, 8 bits with 0 used gives 256.
  uint32_t colors = bits <= 8 ? (used ? used : (1u << bits)) : used;
  // Compression 3 with a 40-byte header means three 4-byte colour masks follow the header.
  uint32_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
  // This is where the pixels start in the file; for example, a 40-byte header, 8 bits and 0 used
  // give 14 + 40 + 0 + 256*4 = 1078.
  uint32_t offset = 14 + headerSize + masks + colors * 4;
  uint32_t fileSize = static_cast<uint32_t>(14 + data.size());
  std::vector<uint8_t> out(14);
  out[0] = 'B';
  out[1] = 'M';
  std::memcpy(out.data() + 2, &fileSize, 4);
  std::memcpy(out.data() + 10, &offset, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void TX11Backend::SetClipboard(TClipboardData formats) {
  clipboard_ = std::move(formats);
  // Pieces still owed to requestors of the previous data are dropped along with it.
  transfers_.clear();
  XSetSelectionOwner(dpy_, A("CLIPBOARD"), owner_, lastTime_);
  // Ownership can be refused, so it is read back, and the data is kept only if we really hold the
  // selection.
  ownsClipboard_ = XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_;
  if (!ownsClipboard_) clipboard_.clear();
  Flush();
}

void TX11Backend::ServeSelection(const XSelectionRequestEvent& request) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = None;
  Atom property = request.property == None ? request.target : request.property;  // old clients

  // The reply keeps property None, which is a refusal, when the selection isn't ours or no stored
  // format matches the target.
  if (request.selection == A("CLIPBOARD") && ownsClipboard_) {
    if (request.target == A("TARGETS")) {
      // TARGETS and TIMESTAMP head the list. Formats 2 and 8 share image/bmp, so each atom is
      // added only once. Format-32 data goes to Xlib as longs.
      std::vector<long> targets{static_cast<long>(A("TARGETS")), static_cast<long>(A("TIMESTAMP"))};
      for (auto& [format, data] : clipboard_) {
        long atom = static_cast<long>(A(ClipboardTarget(format).c_str()));
        if (std::find(targets.begin(), targets.end(), atom) == targets.end()) targets.push_back(atom);
      }
      XChangeProperty(dpy_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(targets.data()), static_cast<int>(targets.size()));
      reply.property = property;
    } else if (request.target == A("TIMESTAMP")) {
      long time = static_cast<long>(lastTime_);
      XChangeProperty(dpy_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      reply.property = property;
    } else {
      for (auto& [format, stored] : clipboard_) {
        if (A(ClipboardTarget(format).c_str()) != request.target) continue;
        std::vector<uint8_t> data = TargetData(format);
        if (data.size() > kIncrChunk) {
          // Too large for one property: hand it over in pieces (INCR).
          XSelectInput(dpy_, request.requestor, PropertyChangeMask);
          long size = static_cast<long>(data.size());
          // The INCR property holds the whole size as one 32-bit item.
          XChangeProperty(dpy_, request.requestor, property, A("INCR"), 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          // Offset 0: the first piece goes out once the requestor deletes this INCR property.
          transfers_.push_back({request.requestor, property, request.target, std::move(data), 0});
        } else {
          XChangeProperty(dpy_, request.requestor, property, request.target, 8, PropModeReplace, data.data(),
                          static_cast<int>(data.size()));
        }
        reply.property = property;
        break;
      }
    }
  }
  XSendEvent(dpy_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
}

void TX11Backend::ContinueTransfer(Window requestor, Atom property) {
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->Requestor != requestor || it->Property != property) continue;
    // With 150 KiB in the transfer, n comes out as 64, 64 and 22 KiB, then 0.
    size_t n = std::min(kIncrChunk, it->Data.size() - it->Offset);
    XChangeProperty(dpy_, requestor, property, it->Type, 8, PropModeReplace, it->Data.data() + it->Offset,
                    static_cast<int>(n));
    it->Offset += n;
    // The zero-length write above tells the requestor the data is complete; its window stops being
    // watched and the transfer is forgotten.
    if (n == 0) {
      XSelectInput(dpy_, requestor, NoEventMask);
      transfers_.erase(it);
    }
    XFlush(dpy_);
    return;
  }
}

bool TX11Backend::WaitForEvent(int type, Window w, XEvent& ev, const std::function<bool(const XEvent&)>& match) {
  // Real time even under a test clock: the other program answers in real time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClipboardTimeoutMs);
  for (;;) {
    // Serve requests for our own selection meanwhile, so two of our
    // programs can ask each other.
    while (XCheckTypedEvent(dpy_, SelectionRequest, &ev)) ServeSelection(ev.xselectionrequest);
    while (XCheckTypedWindowEvent(dpy_, w, type, &ev)) {
      if (match(ev)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits at most 100 ms per round for the connection. XEventsQueued then reads what arrived
    // into Xlib's queue, so the checks above can see it.
    pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(std::min<long long>(100, left.count())));
    XEventsQueued(dpy_, QueuedAfterReading);
  }
}

bool TX11Backend::ConvertSelection(Atom target, std::vector<uint8_t>& data, Atom* typeOut) {
  Atom property = A("_PELLISTO_SELECTION");
  // Deleted first so that a value left over from an earlier conversion is not taken for the
  // answer.
  XDeleteProperty(dpy_, owner_, property);
  XConvertSelection(dpy_, A("CLIPBOARD"), target, property, owner_, lastTime_);
  XFlush(dpy_);
  XEvent ev;
  bool answered = WaitForEvent(SelectionNotify, owner_, ev, [&](const XEvent& e) {
    return e.xselection.selection == A("CLIPBOARD");
  });
  // None means the owner refused or has no such target; false also covers the timeout. Flush
  // passes any events read while waiting on to the loop.
  if (!answered || ev.xselection.property == None) {
    Flush();
    return false;
  }
  Atom type;
  int format;
  // Discard property notifications that came before the answer.
  while (XCheckTypedWindowEvent(dpy_, owner_, PropertyNotify, &ev)) {
  }
  // Reading with remove set deletes the property, which is what tells an INCR owner to send its
  // first piece.
  if (!ReadProperty(owner_, property, true, type, format, data)) {
    Flush();
    return false;
  }
  if (type == A("INCR")) {
    // The owner sends pieces, each after we delete the previous one.
    data.clear();
    for (;;) {
      bool more = WaitForEvent(PropertyNotify, owner_, ev, [&](const XEvent& e) {
        return e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
      });
      if (!more) {
        Flush();
        return false;
      }
      std::vector<uint8_t> piece;
      if (!ReadProperty(owner_, property, true, type, format, piece)) piece.clear();
      // An empty piece ends the transfer, and a failed read is treated the same way.
      if (piece.empty()) break;
      data.insert(data.end(), piece.begin(), piece.end());
    }
  }
  if (typeOut) *typeOut = type;
  Flush();
  return true;
}

bool TX11Backend::GetClipboard(uint16_t format, std::vector<uint8_t>& data) {
  // While we own the selection, the stored bytes answer with no round trip; a bitmap comes back as
  // the packed DIB it was stored as.
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_ && ownsClipboard_) {
    auto it = clipboard_.find(format);
    if (it == clipboard_.end()) return false;
    data = it->second;
    return true;
  }
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == None) return false;
  if (!ConvertSelection(A(ClipboardTarget(format).c_str()), data)) return false;
  // image/bmp is a BMP file; the bitmap formats hold a packed DIB.
  if ((format == CF_DIB || format == CF_BITMAP) && data.size() > 14 && data[0] == 'B' && data[1] == 'M')
    data.erase(data.begin(), data.begin() + 14);
  return true;
}

std::vector<uint16_t> TX11Backend::ClipboardFormats() {
  std::vector<uint16_t> formats;
  if (XGetSelectionOwner(dpy_, A("CLIPBOARD")) == owner_ && ownsClipboard_) {
    for (auto& [format, data] : clipboard_) formats.push_back(format);
    return formats;
  }
  std::vector<uint8_t> targets;
  if (!ConvertSelection(A("TARGETS"), targets)) return formats;
  // ReadProperty packs format-32 items as 4-byte values, so TARGETS is read 4 bytes per atom.
  for (size_t i = 0; i + 4 <= targets.size(); i += 4) {
    uint32_t atom;
    std::memcpy(&atom, targets.data() + i, 4);
    char* name = XGetAtomName(dpy_, atom);
    if (!name) continue;
    std::string target = name;
    XFree(name);
    uint16_t format = 0;
    // Only these three targets map to a format; other targets are skipped, and a format already
    // listed is not added again.
    if (target == "image/gif") format = RegisterClipboardFormat("GIF Image");
    else if (target == "image/bmp") format = CF_DIB;
    else if (target == "UTF8_STRING") format = 1;  // CF_TEXT
    if (format && std::find(formats.begin(), formats.end(), format) == formats.end()) formats.push_back(format);
  }
  return formats;
}

}  // namespace platform::x11

namespace platform {

std::string ClipboardTarget(uint16_t format) {
  if (format == 1) return "UTF8_STRING";            // CF_TEXT
  if (format == 2 || format == 8) return "image/bmp";  // CF_BITMAP, CF_DIB
  // Registered names other than "GIF Image" serve as atom names themselves; a format with no name
  // becomes, for example, PELLISTO_FORMAT_49300.
  std::string name = GetClipboardFormatName(format);
  if (name == "GIF Image") return "image/gif";
  if (name.empty()) {
    name = "PELLISTO_FORMAT_";
    name += std::to_string(format);
  }
  return name;
}

}  // namespace platform
