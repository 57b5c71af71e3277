// The drawing targets of a font's glyph cache: the memory cache's
// screen-sized scratch 2D surface, which the 2D string path draws through,
// and the texture cache's graph with its edge half.
#pragma once

// Makes whichever target the font has flagged missing (CacheSurfaceLost,
// CacheGraphLost), clearing the flag. A re-made texture graph starts white
// with alpha 0 and empties the glyph cache. -1 for a bad handle or a target
// that cannot be made (its flag stays cleared).
int PrepareFontCacheTargets(int font);
