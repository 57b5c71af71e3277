/* The pixel layout record shared by every image of the library, and the
   decoded image that carries one. Usable from C and C++. */
#ifndef ZK_COLOR_FORMAT_H
#define ZK_COLOR_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A channel X has the value (pixel & XM) >> XL, of XW bits. */
typedef struct ColorFormat {
  uint16_t ColorBitDepth;  /* 8, 16, 24 or 32 */
  uint16_t PixelByte;      /* bytes per pixel = ColorBitDepth / 8 */
  uint8_t RW, GW, BW, AW;  /* channel widths; 0 = absent */
  uint8_t RL, GL, BL, AL;  /* channel shifts: the lowest bit of each mask */
  uint32_t RM, GM, BM, AM; /* channel masks; 0 for an absent channel */
  uint32_t NM;             /* bits of the pixel in no channel; set in every packed value */
  uint32_t Palette[256];   /* bytes B, G, R, 0: read as 0x00RRGGBB; 8-bit formats only */
} ColorFormat;

/* A decoded image: format with palette, size, pitch (bytes per row) and
   pixels. The pixels belong to whoever asked for the decode. */
typedef struct GraphImage {
  ColorFormat Format;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;
  void* Pixels;
} GraphImage;

/* Both records are embedded by value across subsystems: keep the layout. */
#if defined(__cplusplus)
static_assert(sizeof(ColorFormat) == 1056, "ColorFormat must be 1056 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(ColorFormat) == 1056, "ColorFormat must be 1056 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
