// libFuzzer target: a picture cut into graphs as the game loads its marks,
// stars and menu items, through the public LoadFileToDivGraph on a started
// library (an offscreen window on a virtual desktop, on the Direct3D path,
// where each graph is cut further into texture pieces); the files come from
// memory through the file-access layer. The input: columns, rows, piece
// width and height (one byte each), the picture's length (two bytes, low
// first), the picture, then its "_a" companion (absent without bytes).
// Every piece made must be a graph no larger than a piece; the pieces not
// made stay untouched; and nothing stays behind once all graphs are deleted.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MemoryFiles.h"
#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/FileAccess.h"
#include "core/SystemState.h"
#include "display/GraphHandles.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"

namespace {

constexpr const char* PictureName = "pirudata\\piruka.bmp";
constexpr const char* CompanionName = "pirudata\\piruka_a.bmp";
constexpr int Untouched = -7;

}  // namespace

// The library stays started until the process ends; what fontconfig keeps
// for the process (it is never shut down) is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!HostSetVirtualDesktop(1024, 768, HostPixelLayout::Xrgb8888)) std::abort();
  HostEnableDirect3D(true);
  SetAppLogEnabled(0);
  ChangeWindowMode(1);
  // Other programs of the library may run on the machine.
  SystemState.AllowDoubleStart = 1;
  if (InitLibrary() != 0) std::abort();
  EnterApiLock();
  InstallFileAccessTable(&MemoryFileSet);
  LeaveApiLock();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int columns = 1 + data[0] % 6, rows = 1 + data[1] % 6;
  const int width = 1 + data[2] % 160, height = 1 + data[3] % 160;
  const size_t length = std::min<size_t>(data[4] | data[5] << 8, size - 6);
  EnterApiLock();
  MemoryFiles().clear();
  MemoryFiles()[PictureName].assign(data + 6, data + 6 + length);
  if (6 + length < size) MemoryFiles()[CompanionName].assign(data + 6 + length, data + size);
  LeaveApiLock();

  // One more slot than pieces: the division never writes past its count.
  const int count = columns * rows;
  std::vector<int32_t> handles(static_cast<size_t>(count) + 1, Untouched);
  const int result = LoadFileToDivGraph(PictureName, count, columns, rows, width, height, handles.data());
  if (result != 0 && result != -1) std::abort();
  if (handles[static_cast<size_t>(count)] != Untouched) std::abort();
  if (result == 0) {
    EnterApiLock();
    for (int i = 0; i < count; ++i) {
      int w = 0, h = 0;
      if (handles[static_cast<size_t>(i)] == Untouched) continue;  // past the picture's edge
      if (GetGraphDimensions(handles[static_cast<size_t>(i)], &w, &h) != 0 || w < 1 || h < 1 ||
          w > width || h > height) {
        std::abort();
      }
    }
    LeaveApiLock();
  }
  DeleteAllGraphs(0);
  return 0;
}
