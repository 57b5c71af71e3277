// Label text on the generated pictures, rendered with FreeType from the
// installed Japanese font (the tool draws its own pictures; the game draws
// its texts through the library).
#pragma once

#include <string>

#include "Picture.h"

namespace gamedata {

class LabelFont {
 public:
  // Opens the font fontconfig matches for `family`; Ok() is false when none.
  explicit LabelFont(const char* family);
  ~LabelFont();
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  bool Ok() const { return face_ != nullptr; }
  // Draws UTF-8 `text` at pixel height `size`, centred on (centreX, centreY),
  // anti-aliased over what is there.
  void DrawCentred(Picture* picture, const std::string& text, int size, int centreX, int centreY,
                   Rgb colour) const;

 private:
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
};

}  // namespace gamedata
