// The host file layer: Windows-form names (either separator, any case, the
// drive letter, Shift-JIS) on the POSIX file system.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "host/HostFileHandles.h"
#include "host/HostKernel.h"
#include "host/HostPaths.h"
#include "support/ScratchFolder.h"

namespace {

// Each test works in a fresh folder of its own, made current.
class HostFilesTest : public ::testing::Test {
 protected:
  static void MakeFolder(const std::string& posix) { ASSERT_EQ(mkdir(posix.c_str(), 0755), 0); }
  static void MakeFile(const std::string& posix, const std::string& content) {
    std::ofstream(posix, std::ios::binary) << content;
  }
  static bool PosixExists(const std::string& posix) {
    struct stat info;
    return stat(posix.c_str(), &info) == 0;
  }

  // The whole file read through the kernel calls; "<open failed>" when it does not open.
  static std::string ReadAll(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<open failed>";
    char buffer[256];
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    EXPECT_TRUE(CloseHandle(file));
    return ok ? std::string(buffer, read) : "<read failed>";
  }

  ScratchFolder folder_;
  const std::string& root_ = folder_.PosixPath();
  const std::string& windowsRoot_ = folder_.WindowsPath();
};

TEST_F(HostFilesTest, MixedCaseAndSeparators) {
  MakeFolder("Data");
  MakeFolder("Data/Sub");
  MakeFile("Data/Sub/File.TXT", "content");
  const std::string absolute = windowsRoot_ + "\\data\\SUB\\file.txt";
  const char* names[] = {
      "Data\\Sub\\File.TXT", "data\\sub\\file.txt", "DATA/SUB/FILE.TXT", "data\\Sub/fILE.txt",
      "data\\\\sub//file.txt", ".\\data\\sub\\..\\SUB\\file.txt", absolute.c_str(),
  };
  for (const char* name : names) EXPECT_EQ(ReadAll(name), "content") << name;

  // The exact case wins when both exist.
  MakeFile("Data/Sub/file.txt", "lower");
  EXPECT_EQ(ReadAll("data\\sub\\file.txt"), "lower");
  EXPECT_EQ(ReadAll("data\\sub\\File.TXT"), "content");
  EXPECT_EQ(ReadAll("data\\sub\\missing.txt"), "<open failed>");
}

// The library upper-cases the full paths it makes: a path that runs through
// the current folder in another case is that folder, even when a folder
// beside it differs from it only in case, and its ancestors are not listed.
TEST_F(HostFilesTest, TheCurrentFolderInAnotherCaseIsItself) {
  MakeFolder("Case");
  MakeFolder("Case/here");
  MakeFolder("Case/Here");  // sorts before "here"
  MakeFile("Case/here/file.txt", "current");
  MakeFile("Case/Here/file.txt", "sibling");
  ASSERT_EQ(chdir("Case/here"), 0);
  std::string upper = windowsRoot_ + "\\CASE\\HERE\\FILE.TXT";
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  EXPECT_EQ(ReadAll(upper.c_str()), "current");
  // The exact spelling still wins.
  EXPECT_EQ(ReadAll((windowsRoot_ + "\\Case\\Here\\file.txt").c_str()), "sibling");
  ASSERT_EQ(chdir(root_.c_str()), 0);
  EXPECT_EQ(ReadAll(upper.c_str()), "sibling");  // no longer the current folder: the smallest name
}

// A folder's listing is kept once the folder has been unchanged for a
// while; any change to the folder must still show in the very next lookup.
TEST_F(HostFilesTest, KeptListingsFollowEveryChangeOfTheFolder) {
  MakeFolder("Kept");
  MakeFile("Kept/name.txt", "lower");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // settled: kept from now on
  std::string posix;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(HostWindowsToPosixPath("KEPT\\NAME.TXT", &posix));
    EXPECT_EQ(posix, "Kept/name.txt");
  }
  MakeFile("Kept/Name.txt", "smaller");  // "N" sorts before "n"
  ASSERT_TRUE(HostWindowsToPosixPath("KEPT\\NAME.TXT", &posix));
  EXPECT_EQ(posix, "Kept/Name.txt");
  ASSERT_EQ(rename("Kept/Name.txt", "Kept/other.txt"), 0);
  ASSERT_TRUE(HostWindowsToPosixPath("KEPT\\NAME.TXT", &posix));
  EXPECT_EQ(posix, "Kept/name.txt");
  ASSERT_TRUE(HostWindowsToPosixPath("kept\\OTHER.txt", &posix));
  EXPECT_EQ(posix, "Kept/other.txt");
  ASSERT_EQ(unlink("Kept/name.txt"), 0);
  ASSERT_TRUE(HostWindowsToPosixPath("KEPT\\NAME.TXT", &posix));
  EXPECT_EQ(posix, "Kept/NAME.TXT");  // missing: taken as given
}

TEST_F(HostFilesTest, DriveLettersMapToTheRoot) {
  char posix[4096];
  struct Case {
    std::string name;
    bool mapped;
    std::string posix;
  } cases[] = {
      {"C:\\", true, "/"},
      {"c:/", true, "/"},
      {"\\", true, "/"},
      {"C:\\tmp", true, "/tmp"},
      {"c:\\TMP", true, "/tmp"},
      {"D:\\tmp", false, ""},  // no other drive exists
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostMapPath(c.name.c_str(), posix, sizeof posix), c.mapped) << c.name;
    if (c.mapped) {
      EXPECT_STREQ(posix, c.posix.c_str()) << c.name;
    }
  }
  EXPECT_EQ(windowsRoot_.substr(0, 3), "C:\\");
  MakeFile("x.bin", "xyz");
  const std::string rootRelative = windowsRoot_.substr(2) + "\\X.BIN";  // "\tmp\...\X.BIN"
  EXPECT_EQ(ReadAll(rootRelative.c_str()), "xyz");
  EXPECT_EQ(ReadAll(("c:" + rootRelative).c_str()), "xyz");
  EXPECT_FALSE(HostMapPath("C:\\tmp", posix, 4));  // too small for "/tmp" and its NUL
}

TEST_F(HostFilesTest, FolderIsNotAFile) {
  MakeFolder("Folder");
  struct Case {
    const char* name;
    DWORD access;
    DWORD creation;
  } cases[] = {
      {"folder", GENERIC_READ, OPEN_EXISTING},
      {"FOLDER\\", GENERIC_READ, OPEN_EXISTING},
      {"folder", GENERIC_WRITE, OPEN_ALWAYS},
      {"folder", GENERIC_WRITE, CREATE_ALWAYS},
      {"Folder", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFileA(c.name, c.access, 0, nullptr, c.creation, 0, nullptr), INVALID_HANDLE_VALUE)
        << c.name;
  }
  EXPECT_EQ(GetFileAttributesA("FOLDER"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(DeleteFileA("folder"));
  EXPECT_TRUE(PosixExists("Folder"));
  MakeFile("plain.txt", "p");
  EXPECT_EQ(GetFileAttributesA("PLAIN.TXT"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesA("plain.txt\\"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesA("none"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(HostFilesTest, ShiftJisNamesBecomeUtf8) {
  // "表" is 0x95 0x5C in Shift-JIS: its second byte must not split the name.
  HANDLE file = CreateFileA("表示.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "jp", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_TRUE(PosixExists(u8"表示.txt"));
  EXPECT_EQ(ReadAll("表示.txt"), "jp");

  MakeFolder(u8"ピルData");
  MakeFile(u8"ピルData/Board.bmp", "bmp");
  EXPECT_EQ(ReadAll("ピルdata\\board.BMP"), "bmp");
  EXPECT_EQ(ReadAll("ピルDATA/表/../board.bmp"), "<open failed>");  // "表" does not exist

  ASSERT_EQ(chdir(u8"ピルData"), 0);
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  EXPECT_EQ(std::string(buffer, length), windowsRoot_ + "\\ピルData");

  char posix[256];
  EXPECT_FALSE(HostMapPath("abc\x81", posix, sizeof posix));  // a lead byte without its pair
}

TEST_F(HostFilesTest, ReadWriteSeekAndSize) {
  HANDLE file = CreateFileA("rw.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(file, &high), 11u);
  EXPECT_EQ(high, 0u);

  char buffer[16] = {};
  EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "world");
  EXPECT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 4u);
  // A negative position is refused and the pointer stays.
  EXPECT_EQ(SetFilePointer(file, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 4u);
  LONG distanceHigh = 0;
  EXPECT_EQ(SetFilePointer(file, 1, &distanceHigh, FILE_BEGIN), 1u);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 9), INVALID_SET_FILE_POINTER);
  EXPECT_TRUE(CloseHandle(file));

  struct Case {
    DWORD creation;
    bool opens;
    DWORD sizeAfter;
  } cases[] = {
      {CREATE_NEW, false, 11}, {OPEN_EXISTING, true, 11}, {OPEN_ALWAYS, true, 11},
      {TRUNCATE_EXISTING, true, 0}, {CREATE_ALWAYS, true, 0},
  };
  for (const Case& c : cases) {
    MakeFile("rw.bin", "hello world");
    HANDLE h = CreateFileA("RW.BIN", GENERIC_WRITE, 0, nullptr, c.creation, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.creation;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetFileSize(h, nullptr), c.sizeAfter) << c.creation;
      // Written-only: reading is refused.
      EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
      EXPECT_TRUE(CloseHandle(h));
    }
  }
  EXPECT_EQ(CreateFileA("missing.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE created = CreateFileA("NEW.bin", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(created));
  EXPECT_TRUE(PosixExists("NEW.bin"));
  EXPECT_TRUE(DeleteFileA("new.BIN"));
  EXPECT_FALSE(PosixExists("NEW.bin"));
  EXPECT_FALSE(DeleteFileA("new.bin"));

  // Handles that are no open file are refused by the file calls.
  int notAFile = 0;
  EXPECT_FALSE(HostCloseFileHandle(&notAFile));
  EXPECT_FALSE(ReadFile(&notAFile, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetFileSize(&notAFile, nullptr), INVALID_FILE_SIZE);
}

TEST_F(HostFilesTest, TempPathAndTempFiles) {
  MakeFolder("Temp");
  ASSERT_EQ(setenv("TMPDIR", (root_ + "/Temp").c_str(), 1), 0);
  char path[MAX_PATH];
  const std::string expected = windowsRoot_ + "\\Temp\\";
  EXPECT_EQ(GetTempPathA(4, path), expected.size() + 1);  // too small: the size needed
  const DWORD length = GetTempPathA(sizeof path, path);
  unsetenv("TMPDIR");
  ASSERT_EQ(std::string(path, length), expected);

  char first[MAX_PATH];
  char second[MAX_PATH];
  const UINT a = GetTempFileNameA(path, "tmp", 0, first);
  const UINT b = GetTempFileNameA(path, "tmp", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STRNE(first, second);
  for (const char* name : {first, second}) {
    const std::string text = name;
    EXPECT_EQ(text.rfind(expected + "tmp", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 4), ".tmp") << text;
    EXPECT_EQ(GetFileAttributesA(name), FILE_ATTRIBUTE_NORMAL) << "created: " << text;
  }

  // A given number only forms the name; the folder's separator is added.
  char named[MAX_PATH];
  const std::string noSeparator = windowsRoot_ + "\\temp";
  EXPECT_EQ(GetTempFileNameA(noSeparator.c_str(), "abcdef", 0x1A2B, named), 0x1A2Bu);
  EXPECT_EQ(std::string(named), noSeparator + "\\abc1A2B.tmp");
  EXPECT_EQ(GetFileAttributesA(named), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetTempFileNameA("C:\\no\\such\\folder\\", "tmp", 0, named), 0u);
}

TEST_F(HostFilesTest, CurrentDirectory) {
  MakeFolder("Data");
  MakeFolder("Data/Sub");
  EXPECT_TRUE(SetCurrentDirectoryA("DATA\\sub"));
  char buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  const std::string expected = windowsRoot_ + "\\Data\\Sub";
  EXPECT_EQ(std::string(buffer, length), expected);
  EXPECT_EQ(GetCurrentDirectoryA(3, buffer), expected.size() + 1);
  EXPECT_FALSE(SetCurrentDirectoryA("nowhere"));
  EXPECT_TRUE(SetCurrentDirectoryA(".."));
  EXPECT_TRUE(SetCurrentDirectoryA((windowsRoot_ + "/data").c_str()));
  EXPECT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), (windowsRoot_ + "\\Data").size());
}

TEST_F(HostFilesTest, FullPathNames) {
  struct Case {
    std::string name;
    std::string full;
    const char* filePart;  // null: the name ends with a separator
  } cases[] = {
      {"a\\b\\..\\c.txt", windowsRoot_ + "\\a\\c.txt", "c.txt"},
      {"./a/./b", windowsRoot_ + "\\a\\b", "b"},
      {"C:\\x\\.\\y\\", "C:\\x\\y\\", nullptr},
      {"\\x", "C:\\x", "x"},
      {"C:\\..\\..", "C:\\", nullptr},
      {"表\\x", windowsRoot_ + "\\表\\x", "x"},  // the pair's 0x5C is no separator
      {"表", windowsRoot_ + "\\表", "表"},
  };
  for (const Case& c : cases) {
    char buffer[MAX_PATH];
    char* filePart = reinterpret_cast<char*>(1);
    const DWORD length = GetFullPathNameA(c.name.c_str(), sizeof buffer, buffer, &filePart);
    EXPECT_EQ(std::string(buffer, length), c.full) << c.name;
    if (c.filePart) {
      EXPECT_STREQ(filePart, c.filePart) << c.name;
    } else {
      EXPECT_EQ(filePart, nullptr) << c.name;
    }
  }
  char small[4];
  EXPECT_EQ(GetFullPathNameA("C:\\abcdef", sizeof small, small, nullptr), 10u);
  EXPECT_EQ(GetFullPathNameA("", sizeof small, small, nullptr), 0u);
}

TEST_F(HostFilesTest, ModuleFileName) {
  char buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  const std::string name(buffer, length);
  EXPECT_EQ(name.rfind("C:\\", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 11), "\\host_tests");  // the executable of the host tests
  EXPECT_EQ(GetFileAttributesA(buffer), FILE_ATTRIBUTE_NORMAL);
  char small[5];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 5u);
  EXPECT_EQ(std::strlen(small), 4u);
}

}  // namespace
