// libFuzzer target: an archive held in memory, as the file target reads it
// from a file (header, index, directory walk, members, LZ data), without a
// file: the fast one of the two.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive_fuzz_common.h"
#include "core/ArchiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecoder(data, size);
  if (size > UINT32_MAX) return 0;
  std::vector<uint8_t> image(data, data + size);
  ArchiveObject archive;
  ClearArchiveObject(&archive);
  if (OpenArchiveObjectInMemory(&archive, image.data(), static_cast<uint32_t>(size)) == 0) {
    ExploreArchive(&archive);
    CloseArchiveObject(&archive);
  }
  // Open and close, or a refused open, give the caller its bytes back.
  if (!std::equal(image.begin(), image.end(), data)) std::abort();
  return 0;
}
