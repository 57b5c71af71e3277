/*
 * Builds the data files in memory, then writes them to disk as they stand.
 */
#include "GameData.h"

#include <sys/stat.h>

#include <cstdio>

#include "GameMusic.h"
#include "GamePictures.h"

namespace gamedata {

bool MakeGameData(std::vector<DataFile>* files) {
  LabelFont font("IPAGothic:lang=ja");
  // Checked before the clear, so a failure leaves the caller's list as it was.
  if (!font.Ok()) return false;
  files->clear();
  files->push_back({"hantoumei.bmp", MakeCurtainTile().BmpBytes()});
  files->push_back({"board.bmp", MakeBoard().BmpBytes()});
  files->push_back({"piruka.bmp", MakeMarks().BmpBytes()});
  files->push_back({"title.bmp", MakeTitle(font).BmpBytes()});
  files->push_back({"select.bmp", MakeHighlight(false).BmpBytes()});
  files->push_back({"select2.bmp", MakeHighlight(true).BmpBytes()});
  files->push_back({"star.bmp", MakeStars().BmpBytes()});
  files->push_back({"item.bmp", MakeItems(font).BmpBytes()});
  files->push_back({"music.mid", MakeGameMusic()});
  return true;
}

bool WriteGameData(const std::string& folder) {
  std::vector<DataFile> files;
  if (!MakeGameData(&files)) return false;
  // The result is not needed: an existing folder is fine, and one that cannot be made shows when
  // the first file fails to open.
  mkdir(folder.c_str(), 0755);
  for (const DataFile& file : files) {
    const std::string path = folder + "/" + file.Name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(file.Bytes.data(), 1, file.Bytes.size(), out) == file.Bytes.size();
    // fclose runs first, so the file is closed even after a short write. Files written before a
    // failure stay.
    if (std::fclose(out) != 0 || !written) return false;
  }
  return true;
}

}  // namespace gamedata
