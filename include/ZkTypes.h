/* Plain records shared by the library, its callers and the host layer.
   Usable from C and C++; every field has a fixed width. */
#ifndef ZK_TYPES_H
#define ZK_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A rectangle; right and bottom are exclusive. */
typedef struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} RECT;

typedef struct POINT {
  int32_t x;
  int32_t y;
} POINT;

/* One palette entry as handed to a display palette. */
typedef struct PALETTEENTRY {
  uint8_t peRed;
  uint8_t peGreen;
  uint8_t peBlue;
  uint8_t peFlags;
} PALETTEENTRY;

/* Two names for one field where the compiler has anonymous unions (C++ and
   C11); C99 callers see only the first. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define ZK_FIELD_ALIAS(type, name, alias) \
  union {                                \
    type name;                           \
    type alias;                          \
  }
#else
#define ZK_FIELD_ALIAS(type, name, alias) type name
#endif

/* A display pixel format: 32 bytes. A depth-buffer format (DDPF_ZBUFFER)
   keeps its depth in the bit count and its mask in the green mask's place. */
typedef struct DDPIXELFORMAT {
  uint32_t dwSize;
  uint32_t dwFlags;
  uint32_t dwFourCC;
  ZK_FIELD_ALIAS(uint32_t, dwRGBBitCount, dwZBufferBitDepth);
  uint32_t dwRBitMask;
  ZK_FIELD_ALIAS(uint32_t, dwGBitMask, dwZBitMask);
  uint32_t dwBBitMask;
  uint32_t dwRGBAlphaBitMask;
} DDPIXELFORMAT;

/* The layout is the display API's: exactly 32 bytes. */
#if defined(__cplusplus)
static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT must be 32 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(DDPIXELFORMAT) == 32, "DDPIXELFORMAT must be 32 bytes");
#endif

#define DDPF_ALPHAPIXELS 0x00000001u
#define DDPF_FOURCC 0x00000004u
#define DDPF_PALETTEINDEXED8 0x00000020u
#define DDPF_RGB 0x00000040u
#define DDPF_ZBUFFER 0x00000400u

#ifdef __cplusplus
}
#endif

#endif
