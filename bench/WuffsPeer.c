// The benchmark peer: Wuffs' GIF decoder decoding and composing every frame
// of a GIF onto a 32-bit canvas, the caller doing each frame's disposal.

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "wuffs-v0.4.c"

#include "WuffsPeer.h"

#include <stdlib.h>
#include <string.h>

// Copies the rows of rectangle r between two canvases of the same size and stride, 4 bytes per
// pixel; it both saves an area before a restore-to-previous frame and puts it back afterwards.
static void CopyRect(uint8_t* dst, const uint8_t* src, size_t stride, wuffs_base__rect_ie_u32 r) {
  // An empty or inverted x range returns at once; an empty y range already skips the loop.
  if (r.max_excl_x <= r.min_incl_x) return;
  for (uint32_t y = r.min_incl_y; y < r.max_excl_y; ++y)
    memcpy(dst + y * stride + 4 * r.min_incl_x, src + y * stride + 4 * r.min_incl_x,
           4 * (size_t)(r.max_excl_x - r.min_incl_x));
}

// Zeroing sets colour and alpha to 0, so a restore-to-background area becomes transparent black.
static void ClearRect(uint8_t* dst, size_t stride, wuffs_base__rect_ie_u32 r) {
  if (r.max_excl_x <= r.min_incl_x) return;
  for (uint32_t y = r.min_incl_y; y < r.max_excl_y; ++y)
    memset(dst + y * stride + 4 * r.min_incl_x, 0, 4 * (size_t)(r.max_excl_x - r.min_incl_x));
}

// Returns the count of frames decoded (0 for a GIF with none), or -1 when setup fails before the
// first frame.
int WuffsCompose(const uint8_t* data, size_t length, uint32_t* checksum) {
  // The block comes from calloc, so initialize is told it is already zeroed.
  wuffs_gif__decoder* dec = (wuffs_gif__decoder*)calloc(1, sizeof__wuffs_gif__decoder());
  if (!dec) return -1;
  int frames = -1;
  uint8_t* canvas = NULL;
  uint8_t* saved = NULL;
  uint8_t* work = NULL;
  wuffs_base__status st =
      wuffs_gif__decoder__initialize(dec, sizeof__wuffs_gif__decoder(), WUFFS_VERSION, WUFFS_INITIALIZE__ALREADY_ZEROED);
  if (!wuffs_base__status__is_ok(&st)) goto done;
  wuffs_base__io_buffer src = wuffs_base__ptr_u8__reader((uint8_t*)data, length, true);
  wuffs_base__image_config ic;
  st = wuffs_gif__decoder__decode_image_config(dec, &ic, &src);
  if (!wuffs_base__status__is_ok(&st)) goto done;
  const uint32_t w = wuffs_base__pixel_config__width(&ic.pixcfg);
  const uint32_t h = wuffs_base__pixel_config__height(&ic.pixcfg);
  // The canvas is forced to non-premultiplied BGRA, which makes each row 4 * w bytes.
  wuffs_base__pixel_config__set(&ic.pixcfg, WUFFS_BASE__PIXEL_FORMAT__BGRA_NONPREMUL,
                                WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, w, h);
  const size_t stride = 4 * (size_t)w;
  const size_t bytes = stride * h;
  // At least one byte is requested so that a 0 x 0 picture does not get a null pointer and end as
  // a failure; calloc starts the canvas transparent black.
  canvas = (uint8_t*)calloc(bytes ? bytes : 1, 1);
  saved = (uint8_t*)malloc(bytes ? bytes : 1);
  const uint64_t work_len = wuffs_gif__decoder__workbuf_len(dec).max_incl;
  work = (uint8_t*)malloc(work_len ? work_len : 1);
  if (!canvas || !saved || !work) goto done;
  wuffs_base__pixel_buffer pb;
  st = wuffs_base__pixel_buffer__set_from_slice(&pb, &ic.pixcfg, wuffs_base__make_slice_u8(canvas, bytes));
  if (!wuffs_base__status__is_ok(&st)) goto done;
  frames = 0;
  wuffs_base__rect_ie_u32 prev_bounds = {0, 0, 0, 0};
  wuffs_base__animation_disposal prev_disposal = WUFFS_BASE__ANIMATION_DISPOSAL__NONE;
  for (;;) {
    wuffs_base__frame_config fc;
    st = wuffs_gif__decoder__decode_frame_config(dec, &fc, &src);
    if (st.repr == wuffs_base__note__end_of_data) break;
    if (!wuffs_base__status__is_ok(&st)) break;
    // The previous frame's disposal, then this frame's own preparation.
    if (prev_disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_BACKGROUND) ClearRect(canvas, stride, prev_bounds);
    if (prev_disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS)
      CopyRect(canvas, saved, stride, prev_bounds);
    const wuffs_base__rect_ie_u32 bounds = wuffs_base__frame_config__bounds(&fc);
    const wuffs_base__animation_disposal disposal = wuffs_base__frame_config__disposal(&fc);
    // The previous frame's disposal has already run, so saved holds the canvas as this frame finds
    // it, and that is what a later restore brings back.
    if (disposal == WUFFS_BASE__ANIMATION_DISPOSAL__RESTORE_PREVIOUS) CopyRect(saved, canvas, stride, bounds);
    st = wuffs_gif__decoder__decode_frame(
        dec, &pb, &src,
        wuffs_base__frame_config__overwrite_instead_of_blend(&fc) ? WUFFS_BASE__PIXEL_BLEND__SRC
                                                                  : WUFFS_BASE__PIXEL_BLEND__SRC_OVER,
        wuffs_base__make_slice_u8(work, work_len), NULL);
    // A frame is counted before its status is checked, so a frame that fails partway still counts.
    ++frames;
    if (!wuffs_base__status__is_ok(&st)) break;
    prev_bounds = bounds;
    prev_disposal = disposal;
  }
  if (checksum) {
    uint32_t sum = 0;
    // Only blue, green and red are summed; alpha is skipped, and the uint32_t arithmetic wraps.
    for (size_t i = 0; i < bytes; i += 4) sum = sum * 31u + canvas[i] + canvas[i + 1] + canvas[i + 2];
    *checksum = sum;
  }
// Buffers never allocated are still NULL here, and free(NULL) does nothing.
done:
  free(work);
  free(saved);
  free(canvas);
  free(dec);
  return frames;
}
