// The game's pictures.
#pragma once

#include "LabelText.h"
#include "Picture.h"

namespace gamedata {

Picture MakeCurtainTile();  // 40x8 black and white checker; white is its key
Picture MakeBoard();        // 198x198, grid lines on black
Picture MakeMarks();        // 132x66, the two marks on black
Picture MakeTitle(const LabelFont& font);  // 640x480, opaque
Picture MakeHighlight(bool hint);          // 63x63 on (40, 100, 40)
Picture MakeStars();                       // 96x32, three class stars
Picture MakeItems(const LabelFont& font);  // 137x185, five labels top to bottom

}  // namespace gamedata
