/*
 * Plays a GIF picture's frames onto a canvas, either on its own thread or inline on the caller's
 * thread, where it pumps the caller's messages while it waits. The constructor scans the frames'
 * disposal methods to decide which off-screen buffers to make, then publishes itself through Ref.
 * Run walks the frames. For each one it waits out the previous frame's delay, fires the handlers,
 * reads the loop and disposal extensions, and paints on the main thread through RunSynchronized.
 * While waiting, a threaded painter with a ticket asks the render pool to render frames ahead;
 * otherwise the frame about to be painted is rendered on the main thread. DetachFromImage reports
 * any kept error, clears Ref, leaves the picture's painter list, frees the buffers and closes the
 * ticket.
 */
#include "gif/render/Painter.h"

#include <cstdio>
#include <optional>
#include <string>

#include "gif/decode/Extensions.h"
#include "gif/decode/Frame.h"
#include "gif/render/FrameRender.h"
#include "platform/graphics/Colors.h"
#include "platform/graphics/GdiHandles.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/threads/Messages.h"
#include "platform/threads/Sync.h"

namespace gif {

using platform::TBitmap;
using platform::TRect;

namespace {

// The brush is set before the size because Resize fills new pixels with the canvas brush colour. A
// solid buffer therefore starts in Brush, while a non-solid one has no canvas yet and starts
// white.
std::unique_ptr<TBitmap> NewBuffer(const TRect& Rect, platform::TColor Brush, bool Solid) {
  auto buffer = std::make_unique<TBitmap>();
  if (Solid) {
    buffer->Canvas().Brush().SetColor(Brush);
    buffer->Canvas().Brush().SetStyle(platform::TBrushStyle::bsSolid);
  }
  buffer->SetWidth(Rect.Width());
  buffer->SetHeight(Rect.Height());
  return buffer;
}

// Gives the same size at the origin, for drawing inside a buffer: {10,20,110,70} becomes
// {0,0,100,50}.
TRect BoundsOf(const TRect& Rect) { return TRect{0, 0, Rect.Width(), Rect.Height()}; }

}  // namespace

TGIFPainter::TGIFPainter(TGIFPainter** Ref, TGIFDrawFlags Flags, const TRect& Rect, platform::TCanvas* Canvas,
                         TGIFImage* Picture)
    : SourceImage(Picture),
      TargetCanvas(Canvas),
      TargetRect(Rect),
      PainterFlags(Flags),
      PainterSpeed(Picture->SpeedPercent),
      PainterRef(nullptr) {
  // The painter is freed when its thread ends, and OnTerminate detaches it from the picture first.
  SetFreeOnTerminate(true);
  OnTerminate = [this](platform::TThread*) { DetachFromImage(); };
  const int frameCount = Picture->Frames->ItemCount();
  // A render ticket, whose callback is RenderAhead, is made only for a threaded, animated painter
  // with more than one frame and a non-negative speed.
  if ((Flags & DrawInThread) && (Flags & DrawAnimated) && frameCount > 1 && PainterSpeed >= 0)
    WakeEvent = std::make_shared<TRenderTicket>([this] { RenderAhead(); });

  // The background is the picture's backdrop colour unless that is clNone. It then falls back to
  // the GIF background colour when a global colour map exists, else to the window colour.
  if (Picture->BackdropColor == platform::clNone)
    BackgroundColor = Picture->Header->GlobalColorMap->EntryCount > 0
                          ? static_cast<platform::TColor>(Picture->BackgroundColorValue())
                          : platform::ColorToRGB(platform::clWindow);
  else
    BackgroundColor = platform::ColorToRGB(Picture->BackdropColor);

  // Disposal 2 means restore to background and 3 means restore to previous; clearing on each loop
  // needs the same background restore as method 2.
  bool restoreBackground = (Flags & DrawClearEachLoop) != 0;
  bool restorePrevious = false;
  for (int i = 0; i < frameCount; ++i) {
    const TGIFGraphicControlExtension* gce = Picture->Frames->FrameAt(i)->ControlExtension;
    if (gce == nullptr) continue;
    restoreBackground |= gce->DisposalMethod() == 2;
    restorePrevious |= gce->DisposalMethod() == 3;
  }
  const TRect bounds = BoundsOf(TargetRect);
  // This snapshot of the target is what RestoreBackground copies back over a transparent frame's
  // area.
  if (restoreBackground && (Flags & DrawTransparent)) {
    BackgroundBuffer = NewBuffer(TargetRect, BackgroundColor, false);
    BackgroundBuffer->Canvas().CopyRect(bounds, *TargetCanvas, TargetRect);
  }
  // Both buffers start as a copy of what is under the target rectangle, so the first composition
  // keeps that backdrop.
  if (restoreBackground || restorePrevious) {
    ComposeBuffer = NewBuffer(TargetRect, BackgroundColor, true);
    ComposeBuffer->Canvas().CopyRect(bounds, *TargetCanvas, TargetRect);
    ScratchBuffer = NewBuffer(TargetRect, BackgroundColor, true);
  }
  // Frames rendered already need no requests to the pool.
  bool rendered = true;
  // The scan stops at the first frame that is neither empty nor already has a bitmap.
  for (int i = 0; i < frameCount && rendered; ++i) {
    const TGIFSubImage* frame = Picture->Frames->FrameAt(i);
    rendered = frame->IsEmptyFrame() || frame->HasBitmap();
  }
  AllRendered = rendered;
  // Ref is set last, once the painter is fully built.
  PainterRef = Ref;
  if (Ref != nullptr) *Ref = this;
}

TGIFPainter::~TGIFPainter() {
  // A threaded painter detached in OnTerminate; an unthreaded one detaches here.
  if (!RunsInThread()) DetachFromImage();
  // A kept exception was reported when the painter detached; it cannot be
  // raised again here, where no caller waits for it.
}

void TGIFPainter::Launch() {
  // An unthreaded painter is not started here.
  if (RunsInThread()) Resume();
}

// Setting the ticket's event ends a wait in Wait early, and resuming a suspended thread lets
// Execute see Terminated and finish.
void TGIFPainter::RequestStop() {
  Terminate();
  if (RunsInThread()) {
    if (WakeEvent) WakeEvent->WakeEvent.SetEvent();
    if (Suspended()) Resume();
  }
}

void TGIFPainter::RunSynchronized(const std::function<void()>& Method) {
  // Once terminated, nothing more is run, on either path.
  if (Terminated()) return;
  if (RunsInThread())
    Synchronize(Method);
  else
    Method();
}

void TGIFPainter::FireHandler(const TGIFPainterEvent& Handler) {
  if (!Handler) return;
  RunSynchronized([this, &Handler] {
    // Termination and the handler are checked again because a stop may arrive before the
    // synchronised call runs.
    if (!Terminated() && Handler) Handler(static_cast<platform::TObject*>(this));
  });
}

void TGIFPainter::Execute() {
  try {
    Run();
  } catch (...) {
    // Only the first error is kept, since Terminate is set with it; DetachFromImage reports it
    // later on the main thread.
    if (RunsInThread()) {
      if (!Terminated()) {
        Terminate();
        KeptException = std::current_exception();
      }
    } else {
      // The unthreaded run ends here; the caller carries on normally.
      KeptException = std::current_exception();
      ReportKeptException();
    }
  }
}

void TGIFPainter::Run() {
  const bool threaded = RunsInThread();
  // The DC is read on the main thread so that PaintFrameBuffered can later check it is still a DC.
  if (PainterFlags & DrawCheckCanvas) RunSynchronized([this] { TargetDC = TargetCanvas->Handle(); });
  ActiveFrame = 0;
  FireHandler(StartHandler);
  FramePainted = false;

  // One pass unless a loop extension changes the count; -1 never counts down.
  int32_t loopsLeft = 1;
  int32_t loopStart = 0;
  bool loopSeen = false;
  // A threaded run paints the first frame without waiting. An unthreaded one goes through Wait
  // once, which renders the frame and pumps messages for about one delay unit.
  int32_t delay = threaded ? 0 : 1;  // in GIF delay units until the wait converts it
  PreviousDisposal = 1;
  uint32_t lastTick = platform::timeGetTime();
  int32_t plannedWait = 0;
  const bool animated = (PainterFlags & DrawAnimated) != 0;
  const bool forever = (PainterFlags & DrawRepeatForever) != 0;

  while ((loopsLeft != 0 || forever) && !Terminated()) {
    // Each later pass restarts at the frame that held the loop extension, so frames before it play
    // only once.
    ActiveFrame = loopStart;
    // LoopHandler fires only once something has been painted, so never before the first pass.
    if (FramePainted) FireHandler(LoopHandler);
    bool stop = false;
    for (;;) {
      const int32_t index = ActiveFrame;
      if (index >= SourceImage->Frames->ItemCount() || Terminated()) break;
      TGIFSubImage* frame = SourceImage->Frames->FrameAt(index);
      // An empty frame ends the pass.
      if (frame->IsEmptyFrame()) break;
      // The wait uses the previous frame's delay, so it falls before this frame is painted.
      Wait(delay, lastTick, plannedWait);
      if (Terminated()) {
        stop = true;
        break;
      }
      FireHandler(FrameHandler);
      if (Terminated()) {
        stop = true;
        break;
      }
      // Without a graphic control extension, the frame is treated as disposal 1.
      CurrentDisposal = 1;
      for (int i = 0; i < frame->ExtensionList->ItemCount(); ++i) {
        TGIFExtension* ext = frame->ExtensionList->ExtensionAt(i);
        if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(ext)) {
          // Only the first loop extension counts. With LoopCount 3, loopsLeft goes 3→2→1→0 across
          // three passes in all; unthreaded, LoopCount 0 gives a single pass unless
          // DrawRepeatForever is set.
          if (!loopSeen) {
            loopSeen = true;
            loopsLeft = loop->LoopCount;
            if (threaded && (loop->LoopCount == 0 || forever)) loopsLeft = -1;
            loopStart = index;
          }
        } else if (auto* gce = dynamic_cast<TGIFGraphicControlExtension*>(ext)) {
          CurrentDisposal = gce->DisposalMethod();
        }
      }
      if (Terminated()) {
        stop = true;
        break;
      }
      // The buffered path is taken whenever a compose buffer was made, meaning disposal 2 or 3
      // occurs or each loop is cleared.
      if (ComposeBuffer)
        RunSynchronized([this] { PaintFrameBuffered(); });
      else
        RunSynchronized([this] { PaintFrameDirect(); });
      // The next frame's disposal 3 case depends on this value.
      PreviousDisposal = CurrentDisposal;
      // A still picture shows its first frame only, and the outer loop then ends too.
      if (!animated) break;
      // A missing or zero delay uses FallbackDelay. Others are raised to ShortestDelay and,
      // unthreaded, capped at LongestDelay.
      delay = FallbackDelay;
      if (frame->ControlExtension != nullptr && frame->ControlExtension->DelayTime() > 0) {
        delay = std::max<int32_t>(frame->ControlExtension->DelayTime(), ShortestDelay);
        if (!threaded) delay = std::min(delay, LongestDelay);
      }
      ActiveFrame = index + 1;
    }
    if (stop) break;
    if (loopsLeft > 0) --loopsLeft;
    if (!(animated && (PainterFlags & DrawRepeat))) break;
  }
  // -1 marks the end, so that PrepareNextFrame and RenderAhead find no active frame.
  ActiveFrame = -1;
  FireHandler(EndHandler);
}

// Delay arrives in GIF units and leaves in milliseconds, or 0 when a threaded wait was woken.
void TGIFPainter::Wait(int32_t& Delay, uint32_t& LastTick, int32_t& PlannedWait) {
  if (Delay <= 0) {
    platform::Sleep(0);
    return;
  }
  PrepareNextFrame();
  // A stop request may have spent its wake-up on the pool's wait.
  if (Terminated()) return;
  const uint32_t now = platform::timeGetTime();
  const bool threaded = RunsInThread();
  // At speed 0 a threaded painter waits until woken and an unthreaded one waits LongestDelay
  // units. At negative speed a threaded painter does not wait at all.
  if (PainterSpeed <= 0) {
    Delay = threaded ? -1 : LongestDelay * DelayUnitMs;
  } else {
    // Half of what the last frame took beyond its plan comes off this wait.
    const int32_t elapsed = static_cast<int32_t>(now - LastTick) - PlannedWait;
    Delay = platform::MulDiv(Delay * DelayUnitMs - elapsed / 2, 100, PainterSpeed);
    PlannedWait = Delay;
  }
  LastTick = now;
  if (threaded) {
    // The wait ends early when the ticket's event is signalled, for example by RequestStop.
    if (Delay > 0 || PainterSpeed == 0) {
      const platform::DWORD timeout = Delay < 0 ? platform::INFINITE : static_cast<platform::DWORD>(Delay);
      platform::DWORD result = platform::WAIT_TIMEOUT;
      if (WakeEvent)
        result = WakeEvent->WakeEvent.WaitFor(timeout);
      else
        platform::Sleep(timeout);
      if (result != platform::WAIT_TIMEOUT) Delay = 0;
    }
    return;
  }
  // Sleeps in slices of at most 100 ms, counting real elapsed time and dispatching the caller's
  // messages between slices.
  if (Delay <= 0) Delay = 1;
  uint32_t t = platform::timeGetTime();
  while (Delay > 0 && !Terminated()) {
    platform::Sleep(static_cast<uint32_t>(Delay >= 100 ? 100 : Delay));
    const uint32_t after = platform::timeGetTime();
    Delay -= static_cast<int32_t>(after - t);
    t = after;
    platform::MSG msg;
    while (!Terminated() && platform::PeekMessage(msg, nullptr, 0, 0, platform::PM_REMOVE)) {
      if (msg.message == platform::WM_QUIT) {
        // The quit belongs to the caller's loop: hand it back and stop.
        platform::PostQuitMessage(static_cast<int>(msg.wParam));
        Terminate();
      } else {
        platform::TranslateMessage(msg);
        platform::DispatchMessage(msg);
      }
    }
  }
}

void TGIFPainter::PrepareNextFrame() {
  // RequestRender blocks this thread until the pool signals the ticket or its own time limit runs
  // out. Once AllRendered is set, the pool is not asked again.
  if (WakeEvent && RunsInThread()) {
    if (AllRendered) return;
    RenderPool().RequestRender(WakeEvent);
    return;
  }
  // Rendering needs bitmaps, which belong to the main thread; a threaded
  // painter without a wake event (negative speed) has it done there too.
  RunSynchronized([this] {
    if (SourceImage == nullptr) return;
    // ActiveFrame is already the frame about to be painted, because Run advances it before
    // waiting.
    const int32_t index = ActiveFrame;
    if (index < 0 || index >= SourceImage->Frames->ItemCount()) return;
    TGIFSubImage* frame = SourceImage->Frames->FrameAt(index);
    if (!frame->IsEmptyFrame() && !frame->HasBitmap()) frame->RenderFrame();
  });
}

// Runs on the main thread through the pool's synchronised call. It renders the first unrendered
// frame from the active one on.
void TGIFPainter::RenderAhead() {
  if (SourceImage == nullptr || Terminated()) return;
  const int count = SourceImage->Frames->ItemCount();
  for (int i = std::max<int32_t>(ActiveFrame, 0); i < count; ++i) {
    TGIFSubImage* frame = SourceImage->Frames->FrameAt(i);
    if (frame != nullptr && !frame->IsEmptyFrame() && !frame->HasBitmap()) {
      frame->RenderFrame();  // one frame per request
      return;
    }
  }
  // Frames before the active one were rendered when they were painted.
  AllRendered = true;
}

// Draws straight onto the target; this path is used only when no compose buffer exists.
void TGIFPainter::PaintFrameDirect() {
  if (Terminated() || SourceImage == nullptr) return;
  SourceImage->Frames->FrameAt(ActiveFrame)
      ->DrawFrame(*TargetCanvas, TargetRect, (PainterFlags & DrawTiled) != 0, (PainterFlags & DrawTransparent) != 0);
  FramePainted = true;
}

void TGIFPainter::PaintFrameBuffered() {
  if (Terminated() || SourceImage == nullptr) return;
  // If the target's handle, captured at the start, is no longer a screen or memory DC, the painter
  // stops.
  if (PainterFlags & DrawCheckCanvas) {
    // A bitmap's canvas draws on a memory DC, which is as valid a target.
    const int type = platform::GetObjectType(TargetDC);
    if (type != platform::OBJ_DC && type != platform::OBJ_MEMDC) {
      Terminate();
      return;
    }
  }
  // With clear-each-loop, the first frame's area is restored before that frame is drawn.
  const bool clearFirst = (PainterFlags & DrawClearEachLoop) && ActiveFrame == 0;
  enum class TDest { None, Compose, Target, Scratch };
  TDest dest = TDest::None;
  bool copyToTarget = false;
  bool restoreAfter = false;
  // Methods 0, 1 and 2 draw into the compose buffer and copy it out; method 2 also restores the
  // area afterwards. Method 3 leaves the compose buffer untouched: it draws straight on the target
  // after methods 0 or 1, or in the scratch copy after 2 or 3.
  switch (CurrentDisposal) {
    case 0:
    case 1:
      dest = TDest::Compose;
      copyToTarget = true;
      break;
    case 2:
      dest = TDest::Compose;
      copyToTarget = true;
      restoreAfter = true;
      break;
    case 3:
      if (PreviousDisposal <= 1) {
        dest = TDest::Target;
      } else if (PreviousDisposal <= 3) {
        dest = TDest::Scratch;
        copyToTarget = true;
      }
      break;
    default:
      break;  // reserved methods are not drawn
  }
  platform::TCanvas* canvas = nullptr;
  TBitmap* buffer = nullptr;
  TRect rect = TargetRect;
  // Buffers are drawn at their origin, while the target is drawn at TargetRect.
  if (dest == TDest::Compose) buffer = ComposeBuffer.get();
  if (dest == TDest::Scratch) buffer = ScratchBuffer.get();
  if (buffer != nullptr) {
    canvas = &buffer->Canvas();
    rect = BoundsOf(TargetRect);
  } else if (dest == TDest::Target) {
    canvas = TargetCanvas;
  }
  TGIFSubImage* frame = SourceImage->Frames->FrameAt(ActiveFrame);
  {
    // The frame's palette stays selected while the frame is drawn and copied.
    std::optional<platform::TSelectPalette> selected;
    // Falls back to the 16-colour system palette when the frame has none; the selection is undone
    // at the end of the block.
    if (canvas != nullptr) {
      platform::HPALETTE palette = frame->FramePalette();
      if (!palette) palette = platform::SystemPalette16();
      selected.emplace(canvas->Handle(), palette, false);
    }
    if (Terminated()) return;
    if (clearFirst) RestoreBackground();
    if (dest == TDest::Scratch) ScratchBuffer->Canvas().CopyRect(rect, ComposeBuffer->Canvas(), rect);
    if (canvas != nullptr && !Terminated())
      frame->DrawFrame(*canvas, rect, (PainterFlags & DrawTiled) != 0, (PainterFlags & DrawTransparent) != 0);
    if (Terminated()) return;
    if (copyToTarget && buffer != nullptr) TargetCanvas->CopyRect(TargetRect, buffer->Canvas(), rect);
  }
  // This runs after the copy out, so the target still shows the frame while the next frame
  // composes over background.
  if (restoreAfter) RestoreBackground();
  FramePainted = true;
}

// Restores the active frame's area inside the compose buffer. It copies from the snapshot when
// drawing transparently, else fills with BackgroundColor; tiles repeat at the frame's offset in
// steps of the picture size.
void TGIFPainter::RestoreBackground() {
  if (!ComposeBuffer || SourceImage == nullptr) return;
  TGIFSubImage* frame = SourceImage->Frames->FrameAt(ActiveFrame);
  const TImageDescriptor& d = frame->ImageDescriptor;
  const TRect bounds = BoundsOf(TargetRect);
  const int32_t sw = SourceImage->GetWidth();
  const int32_t sh = SourceImage->GetHeight();
  const bool tiled = (PainterFlags & DrawTiled) != 0;
  platform::TCanvas& compose = ComposeBuffer->Canvas();
  if ((PainterFlags & DrawTransparent) && BackgroundBuffer) {
    platform::TCanvas& background = BackgroundBuffer->Canvas();
    if (tiled) {
      for (const platform::TPoint& p : TilePositions(bounds, d.ImageLeftPosition, d.ImageTopPosition, sw, sh)) {
        const TRect tile = platform::Bounds(p.X, p.Y, d.ImageWidth, d.ImageHeight);
        compose.CopyRect(tile, background, tile);
      }
    } else {
      const TRect area = frame->ScaleFrameRect(bounds);
      compose.CopyRect(area, background, area);
    }
    return;
  }
  compose.Brush().SetColor(BackgroundColor);
  compose.Brush().SetStyle(platform::TBrushStyle::bsSolid);
  // Tiles are filled one by one only when the frame's width and height both differ from the
  // picture's; otherwise the scaled frame rectangle is filled once.
  if (tiled && d.ImageWidth != sw && d.ImageHeight != sh) {
    for (const platform::TPoint& p : TilePositions(bounds, d.ImageLeftPosition, d.ImageTopPosition, sw, sh))
      compose.FillRect(platform::Bounds(p.X, p.Y, d.ImageWidth, d.ImageHeight));
  } else {
    compose.FillRect(frame->ScaleFrameRect(bounds));
  }
}

// The kept error is cleared, so it is reported at most once: to the picture's warning handler at
// level 1 if there is one, else to stderr.
void TGIFPainter::ReportKeptException() {
  if (!KeptException) return;
  std::string message;
  try {
    std::rethrow_exception(KeptException);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error in the animation painter";
  }
  KeptException = nullptr;
  if (SourceImage != nullptr && SourceImage->WarningHandler)
    SourceImage->WarningHandler(SourceImage, 1, message);
  else
    std::fprintf(stderr, "pellisto: animation stopped: %s\n", message.c_str());
}

void TGIFPainter::DetachFromImage() {
  // A threaded run's error is told here, in the main thread, while the
  // picture's warning handler can still be reached.
  ReportKeptException();
  if (SourceImage != nullptr) {
    {
      auto lock = SourceImage->Painters.Lock();
      // Ref is cleared under the painter list's lock, and only while it still names this painter.
      if (PainterRef != nullptr && *PainterRef == this) *PainterRef = nullptr;
    }
    SourceImage->Painters.Remove(this);
    // With SourceImage null, any synchronised call still pending returns at once.
    SourceImage = nullptr;
  }
  ComposeBuffer.reset();
  ScratchBuffer.reset();
  BackgroundBuffer.reset();
  // Closing the ticket makes a render request still queued in the pool do nothing.
  if (WakeEvent) WakeEvent->Close();
}

}  // namespace gif
