#include "render/VectorSpans.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "render/StretchStep.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZK_SPANS_X86 1
#endif

namespace {

// Widest stretched row done through the column table (kept on the stack).
constexpr int StretchTableColumns = 4096;
// Texels of a triangle span gathered at a time.
constexpr int TriangleGatherPixels = 256;

void GatherScalar32(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w) {
  for (int x = 0; x < w; ++x) std::memcpy(d + x * 4, s + offsets[x], 4);
}
void GatherScalar16(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w) {
  for (int x = 0; x < w; ++x) std::memcpy(d + x * 2, s + offsets[x], 2);
}

#if ZK_SPANS_X86
// Eight 32-bit pixels per gather; each lane reads exactly its own pixel.
__attribute__((target("avx2"))) void GatherAvx2x32(uint8_t* d, const uint8_t* s,
                                                  const int32_t* offsets, int w) {
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    __m256i v = _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 4), v);
  }
  GatherScalar32(d + x * 4, s, offsets + x, w - x);
}

// Sixteen 16-bit pixels by two 32-bit gathers: each lane reads its pixel and
// the two bytes after it, so a block whose reads would pass `readable`
// bytes from s goes pixel by pixel.
__attribute__((target("avx2"))) void GatherAvx2x16(uint8_t* d, const uint8_t* s,
                                                  const int32_t* offsets, int w,
                                                  ptrdiff_t readable) {
  const __m256i lastStart = _mm256_set1_epi32(static_cast<int>(readable - 4));
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
    const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x + 8));
    const __m256i past = _mm256_or_si256(_mm256_cmpgt_epi32(i0, lastStart), _mm256_cmpgt_epi32(i1, lastStart));
    if (_mm256_movemask_epi8(past) != 0) {
      GatherScalar16(d + x * 2, s, offsets + x, 16);
      continue;
    }
    const __m256i g0 = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(s), i0, 1), low);
    const __m256i g1 = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(s), i1, 1), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x * 2),
                        _mm256_permute4x64_epi64(_mm256_packus_epi32(g0, g1), 0xD8));
  }
  GatherScalar16(d + x * 2, s, offsets + x, w - x);
}
#endif

// d[x] = the pixel at s + offsets[x] for w pixels of `bytes` (2 or 4);
// `sourceEnd` ends the memory the source may be read in.
void GatherColumns(uint8_t* d, const uint8_t* s, const int32_t* offsets, int w, int bytes,
                   int level, const uint8_t* sourceEnd) {
#if ZK_SPANS_X86
  if (level >= VectorLevelAvx2) {
    if (bytes == 4) {
      GatherAvx2x32(d, s, offsets, w);
    } else {
      GatherAvx2x16(d, s, offsets, w, sourceEnd - s);
    }
    return;
  }
#endif
  (void)level;
  (void)sourceEnd;
  if (bytes == 4) {
    GatherScalar32(d, s, offsets, w);
  } else {
    GatherScalar16(d, s, offsets, w);
  }
}

// A vector row at the destination's width: XRGB8888 or RGB565.
bool VectorBlitAtWidth(VectorOp op, const VectorFrame& f, bool wide) {
  return wide ? VectorBlit32(op, f) : VectorBlit16(op, f);
}

// The vector row of a per-pixel blit row for a source without alpha, or -1.
int BlitRowOp(KernelRow row, bool wide) {
  switch (row) {
    case KernelRow::N1:
      return static_cast<int>(VectorOp::Copy);
    case KernelRow::N2:
      return static_cast<int>(VectorOp::Bright);
    case KernelRow::A1:
      return wide ? static_cast<int>(VectorOp::Blend) : -1;  // 16-bit A1 has weights only
    case KernelRow::A2:
      return static_cast<int>(VectorOp::Half);
    case KernelRow::A3:
      return static_cast<int>(VectorOp::Cube);
    case KernelRow::A4:
      return static_cast<int>(VectorOp::Signed);
    case KernelRow::D1:
      return static_cast<int>(VectorOp::Add);
    case KernelRow::D2:
      return static_cast<int>(VectorOp::AddFull);
    case KernelRow::D3:
      return static_cast<int>(VectorOp::AddSat);
    case KernelRow::S1:
      return static_cast<int>(VectorOp::Subtract);
    case KernelRow::S2:
      return static_cast<int>(VectorOp::SubFull);
    case KernelRow::S3:
      return static_cast<int>(VectorOp::SubSat);
    case KernelRow::M1:
      return static_cast<int>(VectorOp::Multiply);
    default:
      return -1;
  }
}

// The vector row for a draw's rows, or -1: shared by the blits. For an alpha
// source only BlendNone with a white brightness (N3 weighted by alpha, its
// opaque pixels the whole-pixel copy).
int FrameOp(KernelRow row, KernelRow opaqueRow, bool wide, bool alphaSource, PixelSkip skip,
            const KernelContext& kernel) {
  int op;
  if (alphaSource) {
    if (row != KernelRow::N3 || !kernel.BrightWhite) return -1;
    if (skip == PixelSkip::Alpha) {
      if (opaqueRow != KernelRow::N1) return -1;
      op = static_cast<int>(VectorOp::AlphaOver);
    } else if (skip == PixelSkip::None) {
      op = static_cast<int>(VectorOp::AlphaWeight);
    } else {
      return -1;
    }
  } else {
    if (skip == PixelSkip::Alpha) return -1;
    op = BlitRowOp(row, wide);
  }
  if (op < 0 || !VectorOpExists(static_cast<VectorOp>(op), wide)) return -1;
  return op;
}

// Where a table of columns settles into a pattern a vector row takes
// without the table: every second source pixel (a shrink by two), or each
// source pixel twice (an enlargement by two).
struct ColumnPattern {
  enum Kind { None, Every2, Twice } What = None;
  int From = 0;  // the pattern's first column
};

// Patterns shorter than this are left to the table.
constexpr int ColumnPatternMinimum = 16;

ColumnPattern FindColumnPattern(const int32_t* offsets, int w, int bytes) {
  int even = w - 1;
  while (even > 0 && offsets[even] - offsets[even - 1] == 2 * bytes) --even;
  if (w - even >= ColumnPatternMinimum) return {ColumnPattern::Every2, even};
  for (int from : {0, 1}) {
    if (w - from < ColumnPatternMinimum) break;
    bool twice = true;
    for (int i = from + 1; twice && i < w; ++i) {
      twice = offsets[i] == offsets[from] + ((i - from) >> 1) * bytes;
    }
    if (twice) return {ColumnPattern::Twice, from};
  }
  return {};
}

// Columns c .. c + n - 1 of the table into d: through the table before the
// pattern, by the pattern's vector row from there on.
void GatherSpan(uint8_t* d, const uint8_t* s, const int32_t* offsets, int c, int n, int bytes,
                int level, const ColumnPattern& pattern, const uint8_t* sourceEnd) {
  const int end = c + n;
  int i = pattern.What == ColumnPattern::None ? end : (pattern.From > c ? pattern.From : c);
  if (i > end) i = end;
  GatherColumns(d, s, offsets + c, i - c, bytes, level, sourceEnd);
  if (i < end && pattern.What == ColumnPattern::Twice && ((i - pattern.From) & 1) != 0) {
    std::memcpy(d + (i - c) * bytes, s + offsets[i], static_cast<size_t>(bytes));  // a pair's second
    ++i;
  }
  if (i == end) return;
  if (pattern.What == ColumnPattern::Every2) {
    VectorGatherEvery2(d + (i - c) * bytes, s + offsets[i], end - i, bytes);
  } else {
    VectorGatherTwice(d + (i - c) * bytes, s + offsets[i], end - i, bytes);
  }
}

}  // namespace

bool VectorStretchFrame(const StretchFrame& f, KernelRow row, KernelRow opaqueRow, bool wide,
                        bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                        int sourceBytes, const uint8_t* sourceImage, size_t sourceImageBytes,
                        const uint8_t* destImage, size_t destImageBytes) {
  const int level = ActiveVectorLevel();
  if (level == VectorLevelScalar || f.Graph != nullptr || f.W > StretchTableColumns ||
      f.W <= 0 || f.H <= 0) {
    return false;
  }
  // The 16-bit full-strength subtract steps one pixel at a time here (its
  // single form); the vector row works in pairs.
  if (!wide && row == KernelRow::S2) return false;
  const int op = FrameOp(row, opaqueRow, wide, alphaSource, skip, kernel);
  if (op < 0) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;

  const bool fast =
      !alphaSource && (row == KernelRow::N1 || row == KernelRow::S2 || row == KernelRow::S3);
  auto advance = [fast](int32_t* acc, uint32_t step) {
    return fast ? AdvanceStretchAxis<true>(acc, step) : AdvanceStretchAxis<false>(acc, step);
  };
  // The column stepping, once for every row.
  int32_t offsets[StretchTableColumns];
  int32_t acc = f.AccX;
  ptrdiff_t offset = 0;
  offsets[0] = 0;
  for (int x = 1; x < f.W; ++x) {
    offset += advance(&acc, f.StepX) * f.SourceColumnStep;
    offsets[x] = static_cast<int32_t>(offset);
  }
  const ColumnPattern pattern = FindColumnPattern(offsets, f.W, sourceBytes);
  const bool keyed = skip == PixelSkip::Key;
  const bool plainCopy = static_cast<VectorOp>(op) == VectorOp::Copy && !keyed;
  const uint8_t* sourceEnd = sourceImage + sourceImageBytes;
  const int destBytes = wide ? 4 : 2;
  const size_t rowBytes = static_cast<size_t>(f.W) * static_cast<size_t>(destBytes);
  alignas(32) uint8_t gathered[StretchTableColumns * 4];
  uint8_t* drow = f.Dest;
  const uint8_t* srow = f.Source;
  int32_t accY = f.AccY;
  bool sameRow = false;
  for (int y = 0;;) {
    if (plainCopy) {
      if (sameRow) {
        // The same source row as the row above: the same pixels.
        std::memcpy(drow, drow - f.DestPitch, rowBytes);
      } else {
        GatherSpan(drow, srow, offsets, 0, f.W, destBytes, level, pattern, sourceEnd);
      }
    } else {
      GatherSpan(gathered, srow, offsets, 0, f.W, sourceBytes, level, pattern, sourceEnd);
      VectorFrame vf{drow, 0, gathered, 0, f.W, 1, keyed, f.Key, &kernel};
      VectorBlitAtWidth(static_cast<VectorOp>(op), vf, wide);
    }
    if (++y == f.H) break;
    drow += f.DestPitch;
    const int32_t moves = advance(&accY, f.StepY);
    srow += moves * f.SourceRowStep;
    sameRow = moves == 0;
  }
  return true;
}

namespace {

// Spans handed to the vector row at a time, and the texels gathered for
// them (4-byte texels at most).
constexpr int SpanBatch = 128;
constexpr int GatherBatchPixels = 4096;
// Widest clip area whose columns are looked up in a table.
constexpr int TriangleTableColumns = 8192;

// Collects a triangle's spans and draws them by the vector row in batches;
// a gathered span's texels wait in the batch's own buffer until then (only
// a batch that Gathers has one).
template <bool Gathers>
class SpanBatcher {
 public:
  SpanBatcher(VectorOp op, bool keyed, uint32_t key, const KernelContext& kernel, bool wide)
      : op_(op), keyed_(keyed), key_(key), kernel_(kernel), wide_(wide) {}
  SpanBatcher(const SpanBatcher&) = delete;
  SpanBatcher& operator=(const SpanBatcher&) = delete;

  void Add(uint8_t* dest, const uint8_t* source, int n) {
    spans_[count_++] = {dest, source, n};
    if (count_ == SpanBatch) Flush();
  }
  // Room for n texels (1..GatherBatchPixels) of `bytes` each, kept until
  // the span is drawn.
  uint8_t* Reserve(int n, int bytes) {
    static_assert(Gathers, "a batch without a buffer reserves nothing");
    if (used_ + n * bytes > static_cast<int>(sizeof gathered_)) Flush();
    uint8_t* p = gathered_ + used_;
    used_ += n * bytes;
    return p;
  }
  void Flush() {
    if (count_ > 0) {
      if (wide_) {
        VectorBlitSpans32(op_, spans_, count_, keyed_, key_, kernel_);
      } else {
        VectorBlitSpans16(op_, spans_, count_, keyed_, key_, kernel_);
      }
    }
    count_ = 0;
    used_ = 0;
  }

 private:
  VectorOp op_;
  bool keyed_;
  uint32_t key_;
  const KernelContext& kernel_;
  bool wide_;
  VectorSpan spans_[SpanBatch];
  int count_ = 0;
  int used_ = 0;
  alignas(32) uint8_t gathered_[Gathers ? GatherBatchPixels * 4 : 1];
};

uint8_t* SpanDest(const TriangleImages& images, int32_t row, int32_t x) {
  return images.DestPixels + static_cast<ptrdiff_t>(x) * images.DestBytes +
         static_cast<ptrdiff_t>(row) * images.DestPitch;
}

// dU/dx exactly one texel, dV/dx 0: every run of inside texels is read in
// place. U wraps like the scalar walk's: past the width it is outside until
// it comes round through 0.
void UnitStepSpans(const TriangleScan& scanIn, const TriangleImages& imagesIn,
                   SpanBatcher<false>& batch) {
  // Copies the stores into the batch cannot be taken to change.
  const TriangleScan scan = scanIn;
  const TriangleImages images = imagesIn;
  const uint32_t one = TriangleFixedOne, widthFixed = images.SourceWidthFixed;
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    if (span.V >= images.SourceHeightFixed) return;  // V is the same all along the span
    uint8_t* dest = SpanDest(images, row, span.X);
    const uint8_t* sourceRow =
        images.SourcePixels + static_cast<ptrdiff_t>(span.V >> TriangleFixedBits) * images.SourcePitch;
    uint32_t u = span.U;
    int32_t i = 0;
    while (i < span.Count) {
      if (u >= widthFixed) {
        const uint32_t steps = ((0u - u) + one - 1) / one;
        if (steps == 0 || steps >= static_cast<uint32_t>(span.Count - i)) return;
        i += static_cast<int32_t>(steps);
        u += steps * one;
        if (u >= widthFixed) return;
      }
      const uint32_t inside = (widthFixed - u + one - 1) / one;
      const int32_t n = static_cast<int32_t>(
          inside < static_cast<uint32_t>(span.Count - i) ? inside : static_cast<uint32_t>(span.Count - i));
      batch.Add(dest + static_cast<ptrdiff_t>(i) * images.DestBytes,
                sourceRow + static_cast<ptrdiff_t>(u >> TriangleFixedBits) * images.SourceBytes, n);
      i += n;
      u += static_cast<uint32_t>(n) * one;
    }
  });
}

// dV/dx 0 and dU/dy 0 (an unrotated mapping, scaled or not): the source
// column of each destination column is the same on every row, so it is
// worked out once per triangle. A copy gathers straight into the
// destination; other rows gather into the batch first.
// `walk(span)` calls span(row, xl, xr) for each row: the triangle's own walk,
// or a quad's joined rows.
template <class Walk>
void ColumnTableSpansOf(const TriangleScan& scanIn, const TriangleImages& imagesIn, bool copy,
                        SpanBatcher<true>& batch, const Walk& walk) {
  const TriangleScan scan = scanIn;
  const TriangleImages images = imagesIn;
  const int32_t left = images.Clip.left;
  const int32_t columns = images.Clip.right - images.Clip.left;
  const int level = ActiveVectorLevel();
  int32_t offsets[TriangleTableColumns];  // source byte offset in the row, -1 outside
  int32_t first = columns, last = -1;
  bool gaps = false;
  {
    uint32_t u, v;
    TriangleTexelAt(scan, left, scan.YRef, &u, &v);
    for (int32_t c = 0; c < columns; ++c, u += scan.DuDx) {
      if (u < images.SourceWidthFixed) {
        offsets[c] = static_cast<int32_t>(u >> TriangleFixedBits) * images.SourceBytes;
        if (last >= 0 && last != c - 1) gaps = true;
        if (first == columns) first = c;
        last = c;
      } else {
        offsets[c] = -1;
      }
    }
  }
  if (last < 0) return;
  ColumnPattern pattern;
  if (!gaps) {
    pattern = FindColumnPattern(offsets + first, last + 1 - first, images.SourceBytes);
    pattern.From += first;
  }
  const uint8_t* sourceEnd = images.SourcePixels +
                             (images.SourceHeightFixed >> TriangleFixedBits) * images.SourcePitch;
  auto drawRun = [&](int32_t row, const uint8_t* sourceRow, int32_t c, int32_t n) {
    uint8_t* dest = SpanDest(images, row, left + c);
    while (n > 0) {
      const int32_t piece = n < GatherBatchPixels ? n : GatherBatchPixels;
      uint8_t* to = copy ? dest : batch.Reserve(piece, images.SourceBytes);
      GatherSpan(to, sourceRow, offsets, c, piece, images.SourceBytes, level, pattern, sourceEnd);
      if (!copy) batch.Add(dest, to, piece);
      dest += static_cast<ptrdiff_t>(piece) * images.DestBytes;
      c += piece;
      n -= piece;
    }
  };
  // The last span drawn without gaps: its row, source row and columns.
  struct Drawn {
    int32_t Row;
    const uint8_t* SourceRow;
    int32_t From, To;
  } above = {0, nullptr, 0, 0};
  walk([&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    if (span.V >= images.SourceHeightFixed) return;
    const uint8_t* sourceRow =
        images.SourcePixels + static_cast<ptrdiff_t>(span.V >> TriangleFixedBits) * images.SourcePitch;
    int32_t c = span.X - left;
    const int32_t end = c + span.Count;
    if (!gaps) {
      const int32_t from = c > first ? c : first, to = end < last + 1 ? end : last + 1;
      if (from >= to) return;
      // A copy on the row below one it drew from the same source row: the
      // columns both share are the pixels just written above.
      const int32_t sharedFrom = from > above.From ? from : above.From;
      const int32_t sharedTo = to < above.To ? to : above.To;
      if (copy && row == above.Row + 1 && sourceRow == above.SourceRow && sharedFrom < sharedTo) {
        if (from < sharedFrom) drawRun(row, sourceRow, from, sharedFrom - from);
        uint8_t* dest = SpanDest(images, row, left + sharedFrom);
        std::memcpy(dest, dest - images.DestPitch,
                    static_cast<size_t>(sharedTo - sharedFrom) * images.DestBytes);
        if (sharedTo < to) drawRun(row, sourceRow, sharedTo, to - sharedTo);
      } else {
        drawRun(row, sourceRow, from, to - from);
      }
      above = {row, sourceRow, from, to};
      return;
    }
    while (c < end) {
      while (c < end && offsets[c] < 0) ++c;
      int32_t n = 0;
      while (c + n < end && offsets[c + n] >= 0) ++n;
      if (n > 0) drawRun(row, sourceRow, c, n);
      c += n;
    }
  });
}

void ColumnTableSpans(const TriangleScan& scan, const TriangleImages& images, bool copy,
                      SpanBatcher<true>& batch) {
  ColumnTableSpansOf(scan, images, copy, batch, [&](const auto& span) { WalkTriangleRows(scan, span); });
}

// Any other mapping: the inside texels of each span looked up one by one,
// gathered into the batch, then drawn.
void GatheredSpans(const TriangleScan& scanIn, const TriangleImages& imagesIn,
                   SpanBatcher<true>& batch) {
  const TriangleScan scan = scanIn;
  const TriangleImages images = imagesIn;
  const int level = ActiveVectorLevel();
  const uint8_t* sourceEnd = images.SourcePixels +
                             (images.SourceHeightFixed >> TriangleFixedBits) * images.SourcePitch;
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    uint8_t* dest = SpanDest(images, row, span.X);
    const uint32_t du = scan.DuDx, dv = scan.DvDx;
    const uint32_t widthFixed = images.SourceWidthFixed, heightFixed = images.SourceHeightFixed;
    const int32_t sourceBytes = images.SourceBytes;
    const int32_t sourcePitch = static_cast<int32_t>(images.SourcePitch);
    const int32_t count = span.Count;
    uint32_t u = span.U, v = span.V;
    int32_t offsets[TriangleGatherPixels];
    int32_t i = 0;
    while (i < count) {
      int n = 0;
      const int limit = count - i < TriangleGatherPixels ? count - i : TriangleGatherPixels;
      while (n < limit && u < widthFixed && v < heightFixed) {
        offsets[n++] = static_cast<int32_t>(u >> TriangleFixedBits) * sourceBytes +
                       static_cast<int32_t>(v >> TriangleFixedBits) * sourcePitch;
        u += du;
        v += dv;
      }
      if (n == 0) {  // outside: left as it is
        u += du;
        v += dv;
        ++i;
        dest += images.DestBytes;
        continue;
      }
      uint8_t* texels = batch.Reserve(n, sourceBytes);
      GatherColumns(texels, images.SourcePixels, offsets, n, sourceBytes, level, sourceEnd);
      batch.Add(dest, texels, n);
      i += n;
      dest += static_cast<ptrdiff_t>(n) * images.DestBytes;
    }
  });
}

// One axis of an exact translation: the drawn positions [from, to) whose
// texel index (position + offset) mod 2^14 lies below `size`, cut to the
// clip area's [clipFrom, clipTo). Offset then gives the texel of a
// position in the window directly. False when the clip area's positions
// reach into two turns of the 14-bit wrap (left to the per-span walk).
struct TranslatedAxis {
  int32_t From, To;
  int64_t Offset;
};
bool CutTranslatedAxis(int64_t clipFrom, int64_t clipTo, int64_t offset, int64_t size,
                       TranslatedAxis* out) {
  constexpr int64_t turn = int64_t{1} << (32 - TriangleFixedBits);
  if (clipTo <= clipFrom) {
    *out = {0, 0, 0};
    return true;
  }
  const int64_t first = clipFrom + offset;
  const int64_t base = first >= 0 ? first / turn * turn : -((-first + turn - 1) / turn) * turn;
  if (clipTo - 1 + offset - base >= turn) return false;
  // Texel indexes base .. base + size - 1 are inside.
  const int64_t from = clipFrom > base - offset ? clipFrom : base - offset;
  const int64_t to = clipTo < base + size - offset ? clipTo : base + size - offset;
  *out = {static_cast<int32_t>(from), static_cast<int32_t>(to < from ? from : to), offset - base};
  return true;
}

// An exact translation (each pixel takes the texel a fixed offset away: the
// screen quad, every unscaled sprite): the pixels whose texels lie inside
// the source form one rectangle, cut out of the clip area once, and each
// row's span is cut to it and drawn in place. False, with nothing drawn,
// where the cut does not hold (the per-span walk draws those).
bool IsTranslation(const TriangleScan& scan) {
  return scan.DuDx == TriangleFixedOne && scan.DvDx == 0 && scan.DuDy == 0 &&
         scan.DvDy == TriangleFixedOne;
}

// The texel offset of a translation, column and row.
int64_t ColumnOffset(const TriangleScan& scan) {
  return static_cast<int64_t>(scan.URef >> TriangleFixedBits) - scan.XRef;
}
int64_t RowOffset(const TriangleScan& scan) {
  return static_cast<int64_t>(scan.VRef >> TriangleFixedBits) - scan.YRef;
}

// The rectangle of a translation's pixels whose texels lie inside the
// source, within the clip area; false where the cut does not hold.
bool TranslationWindow(const TriangleScan& scan, const TriangleImages& images,
                       TranslatedAxis* columns, TranslatedAxis* rows) {
  return CutTranslatedAxis(images.Clip.left, images.Clip.right, ColumnOffset(scan),
                           images.SourceWidthFixed >> TriangleFixedBits, columns) &&
         CutTranslatedAxis(images.Clip.top, images.Clip.bottom, RowOffset(scan),
                           images.SourceHeightFixed >> TriangleFixedBits, rows);
}

__attribute__((noinline)) bool TranslatedSpans(const TriangleScan& scan,
                                               const TriangleImages& images, VectorOp op,
                                               bool keyed, uint32_t key,
                                               const KernelContext& kernel, bool wide) {
  TranslatedAxis columns, rows;
  if (!TranslationWindow(scan, images, &columns, &rows)) return false;
  if (columns.From >= columns.To || rows.From >= rows.To) return true;
  SpanBatcher<false> batch(op, keyed, key, kernel, wide);
  uint8_t* const destPixels = images.DestPixels;
  const uint8_t* const sourcePixels = images.SourcePixels;
  const ptrdiff_t destPitch = images.DestPitch, sourcePitch = images.SourcePitch;
  const ptrdiff_t destBytes = images.DestBytes, sourceBytes = images.SourceBytes;
  const int32_t left = columns.From, right = columns.To, top = rows.From, bottom = rows.To;
  const ptrdiff_t sourceColumn = static_cast<ptrdiff_t>(columns.Offset);
  const ptrdiff_t sourceRow = static_cast<ptrdiff_t>(rows.Offset);
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    if (row < top || row >= bottom) return;
    const int32_t from = xl > left ? xl : left;
    const int32_t to = xr < right - 1 ? xr + 1 : right;
    if (from >= to) return;
    batch.Add(destPixels + row * destPitch + from * destBytes,
              sourcePixels + (row + sourceRow) * sourcePitch + (from + sourceColumn) * sourceBytes,
              to - from);
  });
  batch.Flush();
  return true;
}

// The other mappings, span by span.
__attribute__((noinline)) void WalkedSpans(const TriangleScan& scan, const TriangleImages& images,
                                           VectorOp op, bool keyed, uint32_t key,
                                           const KernelContext& kernel, bool wide) {
  const int32_t columns = images.Clip.right - images.Clip.left;
  if (scan.DuDx == TriangleFixedOne && scan.DvDx == 0) {
    SpanBatcher<false> batch(op, keyed, key, kernel, wide);
    UnitStepSpans(scan, images, batch);
    batch.Flush();
    return;
  }
  SpanBatcher<true> batch(op, keyed, key, kernel, wide);
  if (scan.DvDx == 0 && scan.DuDy == 0 && columns > 0 && columns <= TriangleTableColumns) {
    ColumnTableSpans(scan, images, op == VectorOp::Copy && !keyed, batch);
  } else {
    GatheredSpans(scan, images, batch);
  }
  batch.Flush();
}

// Rows to draw that have a clip area, a pitch each way, and destination
// rows apart from the source's.
bool RowsApart(const TriangleImages& images) {
  const ptrdiff_t clipRows = images.Clip.bottom - images.Clip.top;
  if (clipRows <= 0 || images.DestPitch <= 0 || images.SourcePitch <= 0) return false;
  const uint8_t* destStart = images.DestPixels + images.Clip.top * images.DestPitch;
  const size_t sourceRows = images.SourceHeightFixed >> TriangleFixedBits;
  return VectorRangesApart(destStart, static_cast<size_t>(clipRows * images.DestPitch),
                           images.SourcePixels, sourceRows * static_cast<size_t>(images.SourcePitch));
}

}  // namespace

bool VectorTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                         bool keyed, uint32_t key, const KernelContext& kernel, bool wide) {
  if (ActiveVectorLevel() == VectorLevelScalar || !VectorOpExists(op, wide)) return false;
  if (!wide && (op == VectorOp::AddFull || op == VectorOp::SubFull)) return false;
  if (!RowsApart(images)) return false;
  if (IsTranslation(scan) && TranslatedSpans(scan, images, op, keyed, key, kernel, wide)) return true;
  WalkedSpans(scan, images, op, keyed, key, kernel, wide);
  return true;
}

namespace {

// Rows of a one-pass quad kept on the stack; taller windows take the heap.
constexpr int32_t QuadStackRows = 1024;

// Each row's drawn columns [From, To), empty while From >= To.
struct QuadRow {
  int32_t From, To;
};

// Hands a translated quad's rows to the batch, joining rows that follow on
// in both images' memory (whole rows of images without padding) into one
// span.
class QuadRowJoiner {
 public:
  QuadRowJoiner(const TriangleImages& images, const TranslatedAxis& columns,
                const TranslatedAxis& rows, SpanBatcher<false>& batch)
      : images_(images),
        sourceColumn_(static_cast<ptrdiff_t>(columns.Offset)),
        sourceRow_(static_cast<ptrdiff_t>(rows.Offset)),
        batch_(batch) {}
  // Columns [from, to) of `row`, to <= from drawing nothing.
  void Row(int32_t row, int32_t from, int32_t to) {
    if (from >= to) return;
    const ptrdiff_t bytes = images_.DestBytes;
    uint8_t* dest = images_.DestPixels + row * images_.DestPitch + from * bytes;
    const uint8_t* source = images_.SourcePixels + (row + sourceRow_) * images_.SourcePitch +
                            (from + sourceColumn_) * bytes;
    const ptrdiff_t n = to - from;
    if (pixels_ > 0 && dest == dest_ + pixels_ * bytes && source == source_ + pixels_ * bytes &&
        pixels_ + n <= INT32_MAX) {
      pixels_ += n;
      return;
    }
    Finish();
    dest_ = dest;
    source_ = source;
    pixels_ = n;
  }
  void Finish() {
    if (pixels_ > 0) batch_.Add(dest_, source_, static_cast<int>(pixels_));
    pixels_ = 0;
  }

 private:
  const TriangleImages& images_;
  ptrdiff_t sourceColumn_, sourceRow_;
  SpanBatcher<false>& batch_;
  uint8_t* dest_ = nullptr;
  const uint8_t* source_ = nullptr;
  ptrdiff_t pixels_ = 0;
};

// A rectangle cut along a diagonal: a's right edge is b's left edge, a's
// left and b's right edges are upright, every side one piece over the same
// rows, and the diagonal never leaves the columns between them. Then each
// row's two spans, [left .. diagonal] and [diagonal .. right], join into
// the whole row: the walks need not run. Gives the columns (both ends
// drawn).
bool SplitRectangle(const TriangleScan& a, const TriangleScan& b, int32_t* left, int32_t* right) {
  if (!a.Left.OnLast || !a.Right.OnLast || !b.Left.OnLast || !b.Right.OnLast) return false;
  const TriangleEdge& outerLeft = a.Left.Current;
  const TriangleEdge& outerRight = b.Right.Current;
  const TriangleEdge& diagonal = a.Right.Current;
  const TriangleEdge& shared = b.Left.Current;
  if (diagonal.X != shared.X || diagonal.Step != shared.Step || diagonal.Rows != shared.Rows) {
    return false;
  }
  if (outerLeft.Step != 0 || outerRight.Step != 0 || a.FirstRow != b.FirstRow) return false;
  if (outerLeft.Rows != diagonal.Rows || outerRight.Rows != diagonal.Rows) return false;
  const int32_t l = TriangleIntPart(outerLeft.X), r = TriangleIntPart(outerRight.X);
  // The diagonal moves by the same step every row: its first and last
  // pixels bound all the others.
  const int32_t first = TriangleIntPart(diagonal.X);
  const int32_t last = TriangleIntPart(diagonal.X + (diagonal.Rows - 1) * diagonal.Step);
  if (first < l || first > r || last < l || last > r) return false;
  *left = l;
  *right = r;
  return true;
}


// Whether both triangles give every pixel the same texel: the same steps,
// and the same texel at one pixel.
bool SameMapping(const TriangleScan& a, const TriangleScan& b) {
  if (a.DuDx != b.DuDx || a.DuDy != b.DuDy || a.DvDx != b.DvDx || a.DvDy != b.DvDy) return false;
  uint32_t ua, va, ub, vb;
  TriangleTexelAt(a, 0, 0, &ua, &va);
  TriangleTexelAt(b, 0, 0, &ub, &vb);
  return ua == ub && va == vb;
}

// Both triangles' spans, cut to columns [left, right) and rows [top,
// bottom), joined row by row into spans[row - top]; false when a row's two
// pieces leave a gap.
bool JoinQuadRows(const TriangleScan& first, const TriangleScan& second, int32_t left,
                  int32_t right, int32_t top, int32_t bottom, QuadRow* spans) {
  for (int32_t i = 0; i < bottom - top; ++i) spans[i] = {right, left};
  bool joined = true;
  auto record = [&](int32_t row, int32_t xl, int32_t xr) {
    if (row < top || row >= bottom) return;
    const int32_t from = xl > left ? xl : left;
    const int32_t to = xr < right - 1 ? xr + 1 : right;
    if (from >= to) return;
    QuadRow& q = spans[row - top];
    if (q.From >= q.To) {
      q = {from, to};
    } else if (from <= q.To && to >= q.From) {
      q = {from < q.From ? from : q.From, to > q.To ? to : q.To};
    } else {
      joined = false;
    }
  };
  WalkTriangleRows(first, record);
  WalkTriangleRows(second, record);
  return joined;
}

// Room for the joined rows of `height` rows: on the stack when few.
class QuadRows {
 public:
  explicit QuadRows(int32_t height) {
    if (height > QuadStackRows) {
      heap_.resize(static_cast<size_t>(height));
      rows_ = heap_.data();
    }
  }
  QuadRow* Get() { return rows_; }

 private:
  QuadRow stack_[QuadStackRows];
  std::vector<QuadRow> heap_;
  QuadRow* rows_ = stack_;
};

// The joined rows of an unrotated, scaled quad through the column table.
bool ScaledQuadSpans(const TriangleScan& first, const TriangleScan& second,
                     const TriangleImages& images, VectorOp op, bool keyed, uint32_t key,
                     const KernelContext& kernel, bool wide) {
  const int32_t left = images.Clip.left, right = images.Clip.right;
  const int32_t top = images.Clip.top, bottom = images.Clip.bottom;
  if (first.DvDx != 0 || first.DuDy != 0 || right - left > TriangleTableColumns) return false;
  QuadRows rows(bottom - top);
  QuadRow* spans = rows.Get();
  if (!JoinQuadRows(first, second, left, right, top, bottom, spans)) return false;
  SpanBatcher<true> batch(op, keyed, key, kernel, wide);
  ColumnTableSpansOf(first, images, op == VectorOp::Copy && !keyed, batch, [&](const auto& span) {
    for (int32_t i = 0; i < bottom - top; ++i) {
      if (spans[i].From < spans[i].To) span(top + i, spans[i].From, spans[i].To - 1);
    }
  });
  batch.Flush();
  return true;
}

}  // namespace

bool VectorQuadSpans(const TriangleScan& first, const TriangleScan& second,
                     const TriangleImages& images, VectorOp op, bool keyed, uint32_t key,
                     const KernelContext& kernel, bool wide) {
  if (ActiveVectorLevel() == VectorLevelScalar) return false;
  // Rows whose result does not depend on the pixel under them: a pixel both
  // triangles cover comes out the same drawn once.
  if (op != VectorOp::Copy && op != VectorOp::Bright) return false;
  if (!SameMapping(first, second)) return false;
  if (!RowsApart(images)) return false;
  if (images.Clip.right <= images.Clip.left) return true;
  if (!IsTranslation(first)) {
    return ScaledQuadSpans(first, second, images, op, keyed, key, kernel, wide);
  }
  TranslatedAxis columns, rows;
  if (!TranslationWindow(first, images, &columns, &rows)) return false;
  if (columns.From >= columns.To || rows.From >= rows.To) return true;
  const int32_t left = columns.From, right = columns.To, top = rows.From, bottom = rows.To;

  int32_t l, r;
  if (SplitRectangle(first, second, &l, &r) || SplitRectangle(second, first, &l, &r)) {
    const int32_t from = l > left ? l : left;
    const int32_t to = r < right - 1 ? r + 1 : right;
    const int32_t rowFrom = first.FirstRow > top ? first.FirstRow : top;
    const int64_t rowEnd = static_cast<int64_t>(first.FirstRow) + first.Left.Current.Rows;
    const int32_t rowTo = rowEnd < bottom ? static_cast<int32_t>(rowEnd) : bottom;
    if (from >= to || rowFrom >= rowTo) return true;
    // One rectangle: drawn as the 1:1 blit draws one.
    const ptrdiff_t bytes = images.DestBytes;
    const VectorFrame frame{
        images.DestPixels + rowFrom * images.DestPitch + from * bytes,
        images.DestPitch,
        images.SourcePixels + (rowFrom + static_cast<ptrdiff_t>(rows.Offset)) * images.SourcePitch +
            (from + static_cast<ptrdiff_t>(columns.Offset)) * bytes,
        images.SourcePitch,
        to - from,
        rowTo - rowFrom,
        keyed,
        key,
        &kernel};
    return wide ? VectorBlit32(op, frame) : VectorBlit16(op, frame);
  }

  const int32_t height = bottom - top;
  QuadRows joinedRows(height);
  QuadRow* spans = joinedRows.Get();
  // A row whose pieces leave a gap keeps the two-triangle draw.
  if (!JoinQuadRows(first, second, left, right, top, bottom, spans)) return false;
  SpanBatcher<false> batch(op, keyed, key, kernel, wide);
  QuadRowJoiner joiner(images, columns, rows, batch);
  for (int32_t i = 0; i < height; ++i) joiner.Row(top + i, spans[i].From, spans[i].To);
  joiner.Finish();
  batch.Flush();
  return true;
}

bool VectorFlatTriangleSpans(const TriangleScan& scan, const TriangleImages& images, VectorOp op,
                             uint32_t colour, const KernelContext& kernel, bool wide) {
  if (ActiveVectorLevel() == VectorLevelScalar) return false;
  WalkTriangleRows(scan, [&](int32_t row, int32_t xl, int32_t xr) {
    TriangleSpan span;
    if (!ClipTriangleSpan(scan, images.Clip, row, xl, xr, &span)) return;
    uint8_t* dest = images.DestPixels + static_cast<ptrdiff_t>(span.X) * images.DestBytes +
                    static_cast<ptrdiff_t>(row) * images.DestPitch;
    if (wide) {
      VectorFill32(op, dest, 0, span.Count, 1, colour, kernel);
    } else {
      VectorFill16(op, dest, 0, span.Count, 1, colour, kernel);
    }
  });
  return true;
}

bool VectorBlitFrame(const BlitFrame& frame, KernelRow row, KernelRow opaqueRow, bool wide,
                     bool alphaSource, PixelSkip skip, const KernelContext& kernel,
                     const uint8_t* sourceImage, size_t sourceImageBytes, const uint8_t* destImage,
                     size_t destImageBytes) {
  if (ActiveVectorLevel() == VectorLevelScalar || frame.Graph != nullptr) return false;
  const int op = FrameOp(row, opaqueRow, wide, alphaSource, skip, kernel);
  if (op < 0) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;
  VectorFrame f{frame.Dest, frame.DestPitch, frame.Source, frame.SourcePitch, frame.W, frame.H,
                skip == PixelSkip::Key, frame.Key, &kernel};
  return VectorBlitAtWidth(static_cast<VectorOp>(op), f, wide);
}

bool VectorBlitRunTable(const BlitFrame& frame, const uint8_t* codes, KernelRow row,
                        KernelRow opaqueRow, bool wide, bool alphaSource,
                        const KernelContext& kernel, const uint8_t* sourceImage,
                        size_t sourceImageBytes, const uint8_t* destImage, size_t destImageBytes) {
  if (ActiveVectorLevel() == VectorLevelScalar || frame.Graph != nullptr) return false;
  int op;
  if (alphaSource) {
    // Translucent runs weighted by alpha, opaque runs the whole-pixel copy.
    if (!wide || row != KernelRow::N3 || opaqueRow != KernelRow::N1 || !kernel.BrightWhite) {
      return false;
    }
    op = static_cast<int>(VectorOp::AlphaOver);
  } else {
    op = BlitRowOp(row, wide);
  }
  if (op < 0 || !VectorOpExists(static_cast<VectorOp>(op), wide)) return false;
  if (!VectorRangesApart(sourceImage, sourceImageBytes, destImage, destImageBytes)) return false;
  const VectorFrame f{frame.Dest, frame.DestPitch, frame.Source, frame.SourcePitch, frame.W,
                      frame.H, false, 0, &kernel};
  return wide ? VectorBlitRuns32(static_cast<VectorOp>(op), f, codes)
              : VectorBlitRuns16(static_cast<VectorOp>(op), f, codes);
}
