/* The pixel layout record shared by every image of the library. */
#ifndef ZK_COLOR_FORMAT_H
#define ZK_COLOR_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ColorFormat {
  uint16_t ColorBitDepth; /* 8, 16, 24 or 32 */
  uint16_t PixelByte;     /* bytes per pixel */
  uint8_t RW, GW, BW, AW; /* channel widths; 0 = absent */
  uint8_t RL, GL, BL, AL; /* channel shifts */
  uint32_t RM, GM, BM, AM; /* channel masks */
  uint32_t NM;             /* bits that belong to no channel */
  uint32_t Palette[256];   /* B, G, R, 0: read as 0x00RRGGBB */
} ColorFormat;

/* A decoded image: format with palette, size, pitch and pixels. */
typedef struct GraphImage {
  ColorFormat Format;
  int32_t Width;
  int32_t Height;
  int32_t Pitch;
  void* Pixels;
} GraphImage;

#ifdef __cplusplus
}
#endif

#endif
