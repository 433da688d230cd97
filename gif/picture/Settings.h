#pragma once
// Module-wide settings of the GIF support: the defaults that seed every new
// picture, animation timing, the render pool's limits, and the screen flags
// measured at start-up. Written only at start-up; read without locks.

#include <cstdint>

#include "platform/graphics/Gdi.h"

namespace gif {

// Draw flags: a 16-bit set with fixed bit numbers.
using TGIFDrawFlags = uint16_t;
enum : TGIFDrawFlags {
  DrawInThread = 1 << 0,
  DrawTransparent = 1 << 1,
  DrawAnimated = 1 << 2,
  DrawRepeat = 1 << 3,
  DrawRepeatForever = 1 << 4,
  DrawCheckCanvas = 1 << 5,
  DrawUnbuffered = 1 << 6,
  DrawClearEachLoop = 1 << 7,
  DrawTiled = 1 << 8,
  DrawWebPalette = 1 << 9,
  DrawWebPaletteOnPaletteDisplay = 1 << 10,
};

// Seeds of a new picture.
inline TGIFDrawFlags DefaultDrawFlags = DrawInThread | DrawTransparent | DrawAnimated | DrawRepeat |
                                        DrawWebPalette | DrawWebPaletteOnPaletteDisplay;  // $060F
inline uint8_t DefaultReductionMethod = 6;  // the shared 216-colour web palette
inline int32_t DefaultReductionBits = 8;
inline uint8_t DefaultDitherMode = 0;       // nearest colour
inline uint8_t DefaultEncoderKind = 0;      // LZW
inline uint8_t DefaultPainterPriority = 3;  // normal
inline int32_t DefaultSpeedPercent = 100;

// Animation timing, in GIF delay units (hundredths of a second as stored).
inline int32_t DelayUnitMs = 12;  // milliseconds waited per delay unit
inline int32_t FallbackDelay = 10;
inline int32_t ShortestDelay = 3;
inline int32_t LongestDelay = 1000;

// Render pool.
inline int32_t RenderThreadLimit = 4;
inline int32_t RenderWaitMs = 5000;
inline int32_t RenderIdleMs = 60000;

// Most pixels the frames of one picture may hold together (bytes of pixel
// indices): a few bytes can announce gigabytes of frames. Loading stops
// before the frame that would pass it and keeps the frames before; a first
// frame beyond it refuses the file. 4 GiB holds every long animation that a
// desktop's memory can.
inline int64_t MaxPicturePixels = int64_t{1} << 32;

// The screen has 8 bits per pixel or fewer; set at start-up.
inline bool PaletteDevice = false;
inline bool PaletteDeviceDraw = false;

// The clipboard format registered under "GIF Image" at start-up.
inline uint16_t GIFClipboardFormat = 0;

// The shared 216-colour web palette: entry 36r + 6g + b is (51r, 51g, 51b).
// These three are defined in Palettes.cpp.
platform::HPALETTE WebPaletteHandle();
// Gives up a palette of the GIF code. The web palette stays alive on a
// palette device; any other handle is deleted.
void ReleasePalette(platform::HPALETTE Handle);
// Deletes the web palette at shut-down, whatever the screen.
void FreeWebPalette();

// Start-up and shut-down of the module; nested calls count, only the first
// start-up and the last shut-down do the work. A static object starts the
// module before main; a program's own start-up takes that one over, so its
// last shut-down does the work. Whatever is left open shuts down at exit.
// Defined in Module.cpp.
void GIFModuleStartup();
void GIFModuleShutdown();
// Measures the screen again: the palette-device flags follow its depth. The
// start-up measures before any display is open; a program that opens one
// calls this afterwards so that the flags describe the real screen.
void GIFModuleMeasureScreen();
// For that static object only.
void StartModuleAutomatically();
void ShutModuleDownAtExit();

}  // namespace gif
