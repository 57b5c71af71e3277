// The pixel formats of the software image.
#pragma once

enum MEMIMGFormat : int {
  MEMIMGFormatRGB565 = 0,    // 16-bit colour; 4 bytes with alpha in byte 2
  MEMIMGFormatXRGB8888 = 1,  // 0xXXRRGGBB, or 0xAARRGGBB with alpha
  MEMIMGFormatChannel8 = 2,  // one 8-bit value (blend-factor graphs)
  MEMIMGFormatChannel16 = 3  // one 16-bit value (Z buffers)
};
