// A slow, plain statement of the host rasteriser's rules (host/HostRaster.h)
// to check it against: every pixel of the clip tested against every
// primitive, lines by clipping the segment to each pixel's diamond, channel
// arithmetic in doubles.
#pragma once

#include "host/HostRaster.h"

void ReferenceRasterDraw(const HostRasterBatch& batch, const HostRasterTarget& target,
                         const HostRasterState& state);
