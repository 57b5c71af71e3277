/* Prints the folder of the installed IPA Gothic font (symbolic links
   resolved), for the tests' fontconfig configuration. Exit status 1 when
   fontconfig knows no such font. */
#include <fontconfig/fontconfig.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
  FcPattern* pattern = FcNameParse((const FcChar8*)"IPAGothic");
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, (char*)0);
  FcFontSet* fonts = FcFontList(NULL, pattern, objects);
  FcChar8* file = NULL;
  char folder[PATH_MAX];
  if (!fonts || fonts->nfont == 0 ||
      FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file) != FcResultMatch ||
      !realpath((const char*)file, folder)) {
    return 1;
  }
  *strrchr(folder, '/') = '\0';
  printf("%s", folder);
  return 0;
}
