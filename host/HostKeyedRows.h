// BltFast's keyed rows: every pixel whose colour bits (`rgb`) differ from
// `key` is copied whole, the others leave the destination as it was. Only
// host/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>

// `count` pixels of `bytes` (2, 3 or 4) each; `in` and `out` do not overlap.
void HostCopyKeyedRow(uint8_t* out, const uint8_t* in, size_t count, int bytes, uint32_t rgb,
                      uint32_t key);
