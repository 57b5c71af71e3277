// The font mapper: fontconfig picks the installed outline font closest to
// what CreateFontA asks for.
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <tuple>

#include "host/HostFontInternal.h"

namespace {

// The language a GDI character set writes.
const char* CharSetLanguage(DWORD charSet) {
  switch (charSet) {
    case DEFAULT_CHARSET:
    case SHIFTJIS_CHARSET:
      return "ja";
    case HANGUL_CHARSET:
      return "ko";
    default:
      return nullptr;
  }
}

struct Match {
  std::string File;
  int Index = 0;
  std::string Family;
  bool CoversLanguage = false;
  bool FamilyAsked = false;  // one of the font's family names is the one asked for
  bool FixedPitch = false;
};

// Family names compare as fontconfig compares them: blanks and ASCII case
// do not count.
std::string FamilyKey(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (c != ' ') key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}
bool SameFamily(const std::string& a, const std::string& b) { return FamilyKey(a) == FamilyKey(b); }

bool ReadMatch(FcPattern* font, const std::string& family, const char* language, Match* match) {
  FcBool outline = FcFalse;
  FcChar8* file = nullptr;
  if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline ||
      FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
    return false;
  }
  match->File = reinterpret_cast<const char*>(file);
  match->Index = 0;
  FcPatternGetInteger(font, FC_INDEX, 0, &match->Index);
  FcChar8* name = nullptr;
  match->Family = FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch
                      ? reinterpret_cast<const char*>(name)
                      : "";
  match->FamilyAsked = family.empty();
  for (int i = 0;
       !match->FamilyAsked && FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    match->FamilyAsked = SameFamily(reinterpret_cast<const char*>(name), family);
  }
  FcLangSet* languages = nullptr;
  match->CoversLanguage =
      !language || (FcPatternGetLangSet(font, FC_LANG, 0, &languages) == FcResultMatch &&
                    FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>(language)) !=
                        FcLangDifferentLang);
  int spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
  match->FixedPitch = spacing >= FC_DUAL;  // dual-width CJK faces count
  return true;
}

// The first outline font in fontconfig's order of closeness, or a later
// fixed-pitch one that matches the family and the language as well (GDI's
// FIXED_PITCH is a wish; fontconfig never prefers a fixed-pitch face over a
// proportional one, which carries no spacing at all).
bool FindOutlineFont(const std::string& family, const char* language, int weight, Match* match) {
  FcPattern* pattern = FcPatternCreate();
  if (!family.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  }
  if (language) {
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>(language));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 1000 ? 1000 : weight));
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);

  FcResult result = FcResultNoMatch;
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  bool found = false;
  Match candidate;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    if (!ReadMatch(fonts->fonts[i], family, language, &candidate)) continue;
    if (!found) {
      *match = candidate;
      found = true;
      if (match->FixedPitch) break;
    } else if (candidate.FixedPitch && candidate.FamilyAsked == match->FamilyAsked &&
               candidate.CoversLanguage == match->CoversLanguage) {
      *match = candidate;
      break;
    }
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

namespace {

// A search costs far more than the font it serves; the answers are kept.
struct KeptMatch {
  bool Found;
  Match Font;
};
std::mutex KeptMutex;
std::map<std::tuple<std::string, DWORD, int>, KeptMatch> KeptMatches;
int SearchesMade = 0;

KeptMatch SearchFont(const std::string& familyUtf8, DWORD charSet, int weight) {
  const char* language = CharSetLanguage(charSet);
  KeptMatch kept{false, {}};
  kept.Found = FindOutlineFont(familyUtf8, language, weight, &kept.Font);
  // A face that cannot write the text's language loses to one that can.
  if (kept.Found && !kept.Font.CoversLanguage && !familyUtf8.empty()) {
    kept.Found = FindOutlineFont("", language, weight, &kept.Font);
  }
  return kept;
}

}  // namespace

bool HostMatchFontFile(const std::string& familyUtf8, DWORD charSet, int weight, std::string* file,
                       int* index, std::string* family) {
  std::lock_guard<std::mutex> hold(KeptMutex);
  const auto key = std::make_tuple(familyUtf8, charSet, weight);
  auto kept = KeptMatches.find(key);
  if (kept == KeptMatches.end()) {
    ++SearchesMade;
    kept = KeptMatches.emplace(key, SearchFont(familyUtf8, charSet, weight)).first;
  }
  if (!kept->second.Found) return false;
  *file = kept->second.Font.File;
  *index = kept->second.Font.Index;
  *family = kept->second.Font.Family;
  return true;
}

void HostForgetFontMatches() {
  std::lock_guard<std::mutex> hold(KeptMutex);
  KeptMatches.clear();
}

int HostFontSearchesMade() {
  std::lock_guard<std::mutex> hold(KeptMutex);
  return SearchesMade;
}
