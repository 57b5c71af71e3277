// Shared pieces of the renderer benchmark: the screens and image layouts
// every operation is measured on, pixel buffers with deterministic pictures,
// the drawing sides (ours and each peer) behind one interface, and the
// operations of the summary table with the peers each is compared with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct BenchSize {
  int W;
  int H;
  const char* Name;
};

// The destination sizes: one in the first-level cache, two screens, and one
// far out of every cache.
const std::vector<BenchSize>& BenchSizes();

// How the images of a 1:1 draw lie in memory.
enum class BenchLayout {
  Whole,    // rows back to back, the whole source onto the whole destination
  Padded,   // rows padded by a few bytes (no row starts on a vector boundary)
  Clipped,  // the source placed off the corner and cut by a clip area
};
const char* LayoutName(BenchLayout layout);

// Where one drawing happens: the destination and source sizes and pitches,
// the clip area and the drawn rectangle. Every side of a comparison draws
// exactly this rectangle.
struct BenchScene {
  int Depth;  // 32 (XRGB8888) or 16 (RGB565) destination
  BenchSize Size;
  BenchLayout Layout;
  int SourceW, SourceH;
  int RowPad;  // bytes after each row of both images
  // The clip area of the destination, right and bottom exclusive.
  int ClipL, ClipT, ClipR, ClipB;
  // Where the source's top-left pixel goes (1:1 draws).
  int DrawX, DrawY;
  // The drawn rectangle (destination) and its first source pixel.
  int DrawnX, DrawnY, DrawnW, DrawnH;
  int SourceX, SourceY;
  double Pixels() const { return static_cast<double>(DrawnW) * DrawnH; }
};
// A scene whose source is `sourceW` x `sourceH` (the stretches and the
// enlarged triangles' textures differ from the destination).
BenchScene MakeScene(int depth, const BenchSize& size, BenchLayout layout, int sourceW,
                     int sourceH);

// Blocks for images, 64-byte aligned, kept for the next image of the same
// size instead of going back to the system: a first touch of fresh pages
// costs more than the draws on this kind of machine.
void* TakeImageMemory(size_t bytes);
void GiveImageMemory(void* block);
// Returns every kept block to the system (at the end of the run).
void ReleaseImageMemory();

// Rows of pixels, 64-byte aligned, with a page of slack after the last row:
// a peer that reads a little past its image must not fault.
class PixelBuffer {
 public:
  PixelBuffer(int width, int height, int bytesPerPixel, int rowPad);
  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  uint8_t* Row(int y) { return data_ + static_cast<ptrdiff_t>(y) * pitch_; }
  const uint8_t* Row(int y) const { return data_ + static_cast<ptrdiff_t>(y) * pitch_; }
  int Pitch() const { return pitch_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int PixelBytes() const { return bytes_; }
  size_t Bytes() const { return static_cast<size_t>(pitch_) * height_; }
  uint32_t Get(int x, int y) const;
  void Set(int x, int y, uint32_t value);

 private:
  int width_, height_, bytes_, pitch_;
  uint8_t* data_;
};

// ---- The pictures ----

enum class BenchPicture {
  Opaque,  // noise
  Keyed,   // noise with a quarter of the pixels the colour key, in runs
  Alpha,   // noise with alpha: a quarter 0, a quarter 255, the rest between
};
constexpr uint32_t BenchKey32 = 0x00FF00FFu;
constexpr uint32_t BenchKey16 = 0xF81Fu;

// The pixels of a w x h picture, row after row. Source pixels are straight
// 0xAARRGGBB (alpha 255 but for the alpha picture); at depth 16 the colours
// have exactly the RGB565 bits, so every side starts from the same colour;
// key pixels are the key. Destination pixels are 0x00RRGGBB before the
// draw. The last pictures asked for are kept: the sides of one comparison
// share them.
using BenchPixels = std::shared_ptr<const std::vector<uint32_t>>;
BenchPixels SourcePicture(BenchPicture picture, int depth, int w, int h);
BenchPixels DestPicture(int depth, int w, int h);
uint32_t To565(uint32_t rgb);
uint32_t From565(uint32_t p);  // the five and six bits in place, low bits 0
uint32_t Premultiplied(uint32_t argb);

// ---- The drawing sides ----

// One side of a comparison set up for one scene: its own images with the
// scene's pictures, drawn by Draw() (the timed body).
class BenchTarget {
 public:
  virtual ~BenchTarget() = default;
  virtual void Draw() = 0;
  // A destination pixel after drawing: 0x00RRGGBB at 32-bit (byte 3 is
  // not compared), the RGB565 value at 16-bit.
  virtual uint32_t Result(int x, int y) const = 0;
};
using TargetMaker = std::function<std::unique_ptr<BenchTarget>(const BenchScene&)>;

// How a peer's output is held against ours, once per scene: every
// destination pixel, drawn or not, pixel (x, y) of the peer against pixel
// (x + ShiftX, y + ShiftY) of ours.
struct BenchCheck {
  enum Kind { Same, Near, DifferentWork } What;
  int Tolerance;     // Near: the largest channel difference allowed
  std::string Note;  // why the pixels may differ, or what differs
  int ShiftX = 0, ShiftY = 0;  // another sampling phase
  bool SkipDiagonal = false;   // a quad's shared edge, drawn twice by ours

  BenchCheck Shifted(int dx, int dy, const std::string& why) const {
    BenchCheck c = *this;
    c.ShiftX = dx;
    c.ShiftY = dy;
    c.Note += (c.Note.empty() ? "" : "; ") + why;
    return c;
  }
  BenchCheck ButDiagonal() const {
    BenchCheck c = *this;
    c.SkipDiagonal = true;
    c.Note += std::string(c.Note.empty() ? "" : "; ") + "diagonal not compared: ours draws it twice";
    return c;
  }
};
inline BenchCheck CheckSame() { return {BenchCheck::Same, 0, ""}; }
inline BenchCheck CheckNear(int tolerance, std::string note) {
  return {BenchCheck::Near, tolerance, std::move(note)};
}
inline BenchCheck CheckDifferent(std::string note) {
  return {BenchCheck::DifferentWork, 0, std::move(note)};
}

struct BenchPeer {
  std::string Id;     // benchmark name prefix, unique within the operation
  std::string Label;  // printed in the table
  TargetMaker Make;
  BenchCheck Check;
  bool Layouts = true;  // also on padded and clipped images (1:1 draws)
};

// What a table operation draws: 1:1 blits and conversions are measured in
// every layout, the others on whole images.
enum class BenchShape { Blit, Stretch, Fill, Triangles };
// The source's size against the destination's.
enum class BenchSourceScale { Same, Half, Double };

struct BenchOperation {
  std::string Id;
  std::string Title;
  BenchShape Shape;
  BenchSourceScale Source;
  TargetMaker Ours;
  std::vector<BenchPeer> Peers;
};

// The operations of the table at one destination depth (BenchOperations.cpp).
std::vector<BenchOperation> BenchOperationList(int depth);
