// The game end to end, as a player meets it: a private X server, the game
// program in a folder of its own with the generated data, the pointer and
// buttons driven through XTest and the screen read back. Every wait is for
// a pixel condition; every checked frame is saved under frames/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "GameDataColours.h"
#include "support/ScratchFolder.h"
#include "x11/XvfbDriver.h"

#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gamedata::Rgb;

// The texts are checked where they show; the rest of the run does not
// depend on text.
constexpr bool TextIsDrawn = true;

constexpr Rgb Background{20, 120, 20};
constexpr int BoardLeft = 221, BoardTop = 141, CellSize = 65;
constexpr int NeutralX = 600, NeutralY = 440;  // on nothing the game reacts to
constexpr int LeftButton = 1, RightButton = 3;
constexpr auto LongWait = 60s;
// The desktop change comes a few frames into the game loop: fewer frames
// than that are presented from the start to the game's first board.
constexpr const char* DesktopChangeAfter = "40:1280x1024";
constexpr const char* DesktopChangeLine = "desktop changed to 1280x1024 after 40 frames";

bool Near(RgbPixel p, Rgb c, int tolerance) {
  return std::abs(p.R - c.R) <= tolerance && std::abs(p.G - c.G) <= tolerance &&
         std::abs(p.B - c.B) <= tolerance;
}

// In a 5:6:5 screen colours lose their low bits.
int tolerance = 2;

// The two drawing paths: DirectDraw, the default, and Direct3D with the
// switch on.
enum class DrawPath { Direct3D, DirectDraw };
const char* PathName(DrawPath path) { return path == DrawPath::Direct3D ? "direct3d" : "directdraw"; }

// The stand-in notes each Direct3D device it makes in the debugger output.
constexpr const char* DeviceMadeLine = "Direct3D device made on a";

// The solid centres of a finished board: the background, the grid and a
// mark of each kind, past the curtain.
struct BoardPixels {
  RgbPixel Background{}, Grid{}, MarkOne{}, MarkTwo{};
};

bool Same(RgbPixel a, RgbPixel b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

int CellPictureX(int column) { return BoardLeft + CellSize * column + 2; }
int CellPictureY(int row) { return BoardTop + CellSize * row + 2; }

// The pixel at (x, y) or its right neighbour, whichever the end-of-game
// curtain leaves alone: it blackens the pixels whose x + y is even.
RgbPixel Unveiled(const ClientImage& image, int x, int y) { return image.At((x + y) % 2 == 0 ? x + 1 : x, y); }

// 1 or 2 for a mark's centre at (x, y), 0 for the background, -1 otherwise;
// read past the curtain too.
int MarkSeenAt(const ClientImage& image, int x, int y) {
  const RgbPixel p = Unveiled(image, x, y);
  if (Near(p, gamedata::MarkOneCentre, tolerance)) return 1;
  if (Near(p, gamedata::MarkTwoCentre, tolerance)) return 2;
  if (Near(p, Background, tolerance) || Near(p, gamedata::HintHighlightFrame, tolerance)) return 0;
  return -1;
}

// The game as the screen shows it; mark 1 belongs to whoever moved first.
struct SeenGame {
  bool Valid = false;
  int Board[3][3] = {};  // [column][row]
  int PlayerMark = 0;
  bool PlayerBox = false;    // the pulsing box behind the player's side
  bool ComputerBox = false;  // ... and behind the computer's

  int Count(int mark) const {
    int n = 0;
    for (const auto& column : Board) {
      for (int cell : column) n += cell == mark;
    }
    return n;
  }
  // The harness's own judge: the mark that completed a line, 3 for a full
  // board without one, 0 while the game goes on.
  int Outcome() const {
    static const int lines[8][3][2] = {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, 2}, {2, 2}},
                                       {{0, 0}, {0, 1}, {0, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {{2, 0}, {2, 1}, {2, 2}},
                                       {{0, 0}, {1, 1}, {2, 2}}, {{2, 0}, {1, 1}, {0, 2}}};
    for (const auto& line : lines) {
      const int a = Board[line[0][0]][line[0][1]];
      if (a != 0 && a == Board[line[1][0]][line[1][1]] && a == Board[line[2][0]][line[2][1]]) return a;
    }
    return Count(0) == 0 ? 3 : 0;
  }
  bool PlayersTurn() const {
    const bool markOneToMove = Count(1) == Count(2);
    return Valid && PlayerBox && !ComputerBox && Outcome() == 0 && markOneToMove == (PlayerMark == 1);
  }
};

SeenGame ReadGame(const ClientImage& image) {
  SeenGame seen;
  // The result may show only once the curtain falls: everything is read
  // between its black pixels.
  seen.Valid = Near(Unveiled(image, 5, 5), Background, tolerance);
  for (int column = 0; column < 3 && seen.Valid; ++column) {
    for (int row = 0; row < 3; ++row) {
      const int mark = MarkSeenAt(image, CellPictureX(column) + 33, CellPictureY(row) + 33);
      seen.Valid = seen.Valid && mark >= 0;
      seen.Board[column][row] = mark;
    }
  }
  // The box blends grey over the green background, which lifts the red.
  seen.PlayerBox = Unveiled(image, 45, 195).R > Background.R + 15;
  seen.ComputerBox = Unveiled(image, 45, 295).R > Background.R + 15;
  // The box also covers the mark on its side: the other side's shows whose
  // mark is whose.
  if (seen.PlayerBox != seen.ComputerBox) {
    const int other = seen.PlayerBox ? MarkSeenAt(image, 60 + 33, 310 + 33) : MarkSeenAt(image, 60 + 33, 210 + 33);
    seen.PlayerMark = other <= 0 ? 0 : seen.PlayerBox ? 3 - other : other;
  }
  seen.Valid = seen.Valid && seen.PlayerMark > 0;
  return seen;
}

// Some text of `colour` within the rectangle.
bool TextIn(const ClientImage& image, int x1, int y1, int x2, int y2, Rgb colour) {
  int count = 0;
  for (int y = y1; y < y2; ++y) {
    for (int x = x1; x < x2; ++x) count += Near(image.At(x, y), colour, 24);
  }
  return count >= 20;
}

bool Animating(XvfbDriver* x) {
  const ClientImage a = x->Capture(640, 480);
  std::this_thread::sleep_for(120ms);
  const ClientImage b = x->Capture(640, 480);
  if (a.Width == 0 || b.Width == 0) return false;
  return a.At(45, 195).R != b.At(45, 195).R || a.At(45, 295).R != b.At(45, 295).R;
}

bool HighlightAt(const ClientImage& image, int column, int row, Rgb frame) {
  return Near(image.At(CellPictureX(column) + 1, CellPictureY(row) + 1), frame, tolerance) &&
         Near(image.At(CellPictureX(column) + 61, CellPictureY(row) + 61), frame, tolerance);
}

class GamePlay : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(x_.Ok()) << "Xvfb with XTest could not be started";
    fs::create_directories(frames_);
    folder_ = fs::path(scratch_.PosixPath());
    fs::create_directories(folder_ / "tmp");
    fs::copy(ZK_GAME_DATA_DIR, folder_ / "pirudata");
  }

  // The game on `path`: the default path is taken with ZK_DIRECT3D out of
  // its environment, so that a value of the caller's cannot leak in.
  void StartGame(std::vector<std::string> environment = {}, DrawPath path = DrawPath::DirectDraw) {
    path_ = path;
    environment.push_back(path == DrawPath::Direct3D ? "ZK_DIRECT3D=1" : "ZK_DIRECT3D");
    environment.push_back("SDL_VIDEODRIVER=x11");
    environment.push_back("SDL_AUDIODRIVER=dummy");
    // In a sanitized build the display's client libraries (X11 and the GL
    // driver behind SDL's renderer) keep allocations to the end; the
    // library's own are checked by the in-process tests.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.push_back(std::string("ASAN_OPTIONS=") + (sanitizer ? sanitizer : "") + ":detect_leaks=0");
    environment.push_back("TMPDIR=" + (folder_ / "tmp").string());
    environment.push_back("ZK_DEBUG_STDERR=1");
    ASSERT_TRUE(x_.StartProgram(ZK_GAME_PROGRAM, folder_.string(), environment, ErrorFile().string()));
    ASSERT_TRUE(x_.FindWindow(u8"ピルカゲームズ", LongWait)) << "no game window";
    firstWindow_ = x_.WindowId();
  }

  void TearDown() override {
    if (HasFailure()) {
      Save(x_.Capture(640, 480), "at-failure");
      std::cerr << "The game's standard error:\n" << ErrorOutput();
    }
  }

  fs::path ErrorFile() const { return folder_ / "stderr.txt"; }
  std::string ErrorOutput() const {
    std::ifstream in(ErrorFile(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void Save(const ClientImage& image, const std::string& name) {
    EXPECT_TRUE(image.SavePng((frames_ / (prefix_ + name + ".png")).string()));
  }

  // Clicks at (x, y) until `condition` holds; a press that lands while the
  // game waits for something else is simply repeated.
  bool ClickUntil(int x, int y, int button, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + LongWait;
    while (std::chrono::steady_clock::now() < end) {
      x_.MovePointer(x, y);  // the condition may have moved it away
      x_.Click(button);
      const auto next = std::chrono::steady_clock::now() + 1500ms;
      while (std::chrono::steady_clock::now() < next) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
      }
    }
    return false;
  }

  // The hint button acts on every pass that sees it held, so a busy game
  // may take a repeated press, or a late release, as a second toggle after
  // the state looked right: pressed until `shown` holds, and again while it
  // no longer holds once the game has gone on a while.
  bool ToggleHintsUntil(const std::function<bool()>& shown) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!ClickUntil(510, 268, LeftButton, shown)) return false;
      std::this_thread::sleep_for(2s);
      if (shown()) return true;
    }
    return false;
  }

  bool TmpEmpty() const { return fs::is_empty(folder_ / "tmp"); }

  // Once the game shows its title its device, if any, is made.
  void ExpectPathTaken() {
    EXPECT_EQ(ErrorOutput().find(DeviceMadeLine) != std::string::npos, path_ == DrawPath::Direct3D)
        << "the game did not take the " << PathName(path_) << " path";
  }

  std::string RecordFile() const {
    std::ifstream in(folder_ / "wincount.kvb", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // From the title to the first game frame, with strength 2 chosen.
  void ChooseStrongest() {
    ClientImage title;
    ASSERT_TRUE(x_.WaitFor([](const ClientImage& i) { return Near(i.At(5, 5), gamedata::TitleSkyTop, tolerance); },
                           &title, LongWait))
        << "no title picture";
    ExpectPathTaken();
    ASSERT_TRUE(x_.FindWindow(u8"ピルカゲームズ", LongWait));
    // The window is made once: the one a user saw first holds the title.
    EXPECT_EQ(x_.WindowId(), firstWindow_) << "the window found first at start was replaced by another";
    for (int label = 0; label < 3; ++label) {
      EXPECT_TRUE(Near(title.At(40 + 10 + 200 * label, 320 + 10), gamedata::ItemFace, tolerance)) << label;
    }
    EXPECT_TRUE(Near(title.At(5, 475), gamedata::TitleGround, tolerance));
    if (TextIsDrawn) {
      EXPECT_TRUE(TextIn(title, 60, 40, 600, 130, {255, 245, 195}));
    }
    Save(title, "title");
    ClientImage frame;
    ASSERT_TRUE(ClickUntil(440 + 60, 338, LeftButton, [&] {
      frame = x_.Capture(640, 480);
      return frame.Width > 0 && Near(frame.At(5, 5), Background, tolerance);
    })) << "strength 2 was not taken";
  }

  // A whole game at strength 2, to the record and the exit. With
  // `desktopChange`, the desktop changes early in the game loop
  // (ZK_DESKTOP_CHANGE): at the first player's turn the test waits for it,
  // then for the same board and marks to come back. The finished board's
  // solid centres go to `board`.
  void PlayAWholeGame(bool desktopChange, BoardPixels* board = nullptr) {
    ChooseStrongest();
    EXPECT_FALSE(TmpEmpty()) << "no temporary MIDI file while the game plays";

    // The announcement waits for a press; the game runs once the turn box
    // pulses.
    ClientImage frame;
    if (TextIsDrawn) {
      ASSERT_TRUE(x_.WaitFor([](const ClientImage& i) { return TextIn(i, 12, 460, 400, 478, {255, 255, 255}); },
                             &frame, LongWait));
      Save(frame, "announcement");
    }
    ASSERT_TRUE(ClickUntil(NeutralX, NeutralY, LeftButton, [&] { return Animating(&x_); }));

    bool hintsChecked = false;
    SeenGame seen;
    for (int turn = 0; turn < 6; ++turn) {
      ASSERT_TRUE(x_.WaitFor(
          [&](const ClientImage& i) {
            seen = ReadGame(i);
            return seen.PlayersTurn() || (seen.Valid && seen.Outcome() != 0);
          },
          &frame, LongWait))
          << "neither the player's turn nor a result";
      if (seen.Outcome() != 0) break;
      Save(frame, "turn-" + std::to_string(turn));

      if (desktopChange && turn == 0) {
        const auto end = std::chrono::steady_clock::now() + LongWait;
        while (ErrorOutput().find(DesktopChangeLine) == std::string::npos) {
          ASSERT_LT(std::chrono::steady_clock::now(), end) << "the desktop did not change";
          std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(x_.FindWindow(u8"ピルカゲームズ", LongWait));
        const SeenGame before = seen;
        ASSERT_TRUE(x_.WaitFor(
            [&](const ClientImage& i) {
              seen = ReadGame(i);
              return seen.PlayersTurn() && seen.PlayerMark == before.PlayerMark &&
                     std::equal(&seen.Board[0][0], &seen.Board[0][0] + 9, &before.Board[0][0]) &&
                     Near(i.At(BoardLeft + 65, BoardTop + 10), gamedata::GridLine, tolerance) &&
                     Near(i.At(BoardLeft + 10, BoardTop + 130), gamedata::GridLine, tolerance);
            },
            &frame, LongWait))
            << "the board did not come back after the desktop change";
        Save(frame, "after-desktop-change");
      }

      if (!hintsChecked) {
        // With the hint display on, a hinted cell gets the hint highlight: the
        // centre when the player begins, a corner after the computer took it.
        const int column = seen.Board[1][1] == 0 ? 1 : 0, row = column;
        ASSERT_TRUE(ToggleHintsUntil([&] {
          x_.MovePointer(CellPictureX(column) + 30, CellPictureY(row) + 30);
          return x_.WaitFor([&](const ClientImage& i) { return HighlightAt(i, column, row, gamedata::HintHighlightFrame); },
                            &frame, 500ms);
        })) << "no hint highlight";
        Save(frame, "hint-highlight");
        ASSERT_TRUE(ToggleHintsUntil([&] {
          x_.MovePointer(CellPictureX(column) + 30, CellPictureY(row) + 30);
          return x_.WaitFor([&](const ClientImage& i) { return HighlightAt(i, column, row, gamedata::CellHighlightFrame); },
                            &frame, 500ms);
        })) << "the hint display did not go off";
        hintsChecked = true;
      }

      int column = 0, row = 0;
      while (seen.Board[column][row] != 0) {
        if (++row == 3) {
          row = 0;
          ++column;
        }
      }
      x_.MovePointer(CellPictureX(column) + 30, CellPictureY(row) + 30);
      ASSERT_TRUE(x_.WaitFor(
          [&](const ClientImage& i) { return HighlightAt(i, column, row, gamedata::CellHighlightFrame); }, &frame,
          LongWait))
          << "no highlight under the pointer";
      Save(frame, "highlight-" + std::to_string(turn));
      // A press the game's passes miss on a busy machine is made again.
      ASSERT_TRUE(ClickUntil(CellPictureX(column) + 30, CellPictureY(row) + 30, LeftButton, [&] {
        frame = x_.Capture(640, 480);
        return frame.Width > 0 && MarkSeenAt(frame, CellPictureX(column) + 33, CellPictureY(row) + 33) == seen.PlayerMark;
      })) << "the click placed no mark";
    }
    const int outcome = seen.Outcome();
    ASSERT_NE(outcome, 0) << "no result after six turns";
    if (board != nullptr) {
      board->Background = Unveiled(frame, 5, 5);
      board->Grid = Unveiled(frame, BoardLeft + 65, BoardTop + 10);
      for (int cell = 0; cell < 9; ++cell) {
        const int mark = seen.Board[cell / 3][cell % 3];
        const RgbPixel centre = Unveiled(frame, CellPictureX(cell / 3) + 33, CellPictureY(cell % 3) + 33);
        if (mark == 1) board->MarkOne = centre;
        if (mark == 2) board->MarkTwo = centre;
      }
    }

    // The curtain darkens every other pixel from the top down.
    ASSERT_TRUE(x_.WaitFor(
        [](const ClientImage& i) {
          return Near(i.At(0, 0), gamedata::KeyBlack, tolerance) && !Near(i.At(1, 0), gamedata::KeyBlack, tolerance) &&
                 Near(i.At(2, 0), gamedata::KeyBlack, tolerance) && !Near(i.At(0, 1), gamedata::KeyBlack, tolerance);
        },
        &frame, LongWait))
        << "no curtain";
    Save(frame, "curtain");
    ASSERT_TRUE(x_.WaitFor(
        [](const ClientImage& i) { return Near(i.At(0, 472), gamedata::KeyBlack, tolerance) && Near(i.At(638, 478), gamedata::KeyBlack, tolerance); },
        &frame, LongWait))
        << "the curtain did not reach the bottom";
    if (TextIsDrawn) {
      ASSERT_TRUE(x_.WaitFor([](const ClientImage& i) { return TextIn(i, 12, 460, 400, 478, {255, 255, 255}); },
                             &frame, LongWait));
      Save(frame, "result");
      ASSERT_TRUE(ClickUntil(NeutralX, NeutralY, LeftButton, [&] {
        frame = x_.Capture(640, 480);
        return TextIn(frame, 12, 420, 500, 438, {255, 255, 255});
      }));
      Save(frame, "prompt");
    }
    // The right button answers the result's press (when the text was not
    // waited for) and then declines another game.
    EXPECT_TRUE(ClickUntil(NeutralX, NeutralY, RightButton, [&] { return !x_.ProgramRunning(); }));
    EXPECT_EQ(x_.WaitForExit(LongWait), 0);
    const bool playerWon = outcome == seen.PlayerMark, computerWon = outcome != 3 && !playerWon;
    EXPECT_EQ(RecordFile(), playerWon ? "1v0v" : computerWon ? "0v1v" : "0v0v");
    EXPECT_TRUE(TmpEmpty());
  }

  // Frames go to the test's own folder, before the game's scratch folder
  // becomes the current one.
  fs::path frames_ = fs::current_path() / "frames";
  XvfbDriver x_;
  ScratchFolder scratch_;
  fs::path folder_;
  std::string prefix_;
  DrawPath path_ = DrawPath::DirectDraw;
  unsigned long firstWindow_ = 0;  // the game window StartGame found
};

// A game on each path, each to its record and exit: the boards' solid
// centres show the same pixels.
TEST_F(GamePlay, AWholeGameAtTheStrongestEndsWithTheRecordSavedOnEitherPath) {
  BoardPixels boards[2];
  for (DrawPath path : {DrawPath::Direct3D, DrawPath::DirectDraw}) {
    SCOPED_TRACE(PathName(path));
    prefix_ = std::string("game-") + PathName(path) + "-";
    fs::remove(folder_ / "wincount.kvb");  // each game starts without a record
    StartGame({}, path);
    PlayAWholeGame(false, &boards[static_cast<int>(path)]);
    if (HasFatalFailure()) return;
  }
  const BoardPixels& a = boards[0];
  const BoardPixels& b = boards[1];
  EXPECT_TRUE(Same(a.Background, b.Background));
  EXPECT_TRUE(Same(a.Grid, b.Grid));
  EXPECT_TRUE(Same(a.MarkOne, b.MarkOne));
  EXPECT_TRUE(Same(a.MarkTwo, b.MarkTwo));
}

// The desktop takes another size in the middle of the game: every surface
// is lost and the library rebuilds them; the game plays on to its end.
TEST_F(GamePlay, AGameSurvivesADesktopChangeMidGame) {
  prefix_ = "desktop-change-";
  StartGame({std::string("ZK_DESKTOP_CHANGE=") + DesktopChangeAfter});
  PlayAWholeGame(true);
}

// The ways out that save nothing: exit status 255 (WinMain's -1), the
// temporary MIDI file gone with the library's end, no record written.
struct WayOut {
  const char* Name;
  void (*Take)(GamePlay* game);
};

// Named in the test's name; the printer keeps the pointers out of it.
void PrintTo(const WayOut& way, std::ostream* out) { *out << way.Name; }

const WayOut WaysOut[] = {
    {"ClosingTheWindowOnTheTitle",
     [](GamePlay* game) {
       ClientImage title;
       ASSERT_TRUE(game->x_.WaitFor(
           [](const ClientImage& i) { return Near(i.At(5, 5), gamedata::TitleSkyTop, tolerance); }, &title, LongWait));
       game->ExpectPathTaken();
       game->x_.RequestClose();
     }},
    // Escape is seen between the turns, not while the player's input waits:
    // held once the game runs, it ends the game at the next pass (the
    // computer's turn) or after the player's mark.
    {"EscapeHeldInTheGame",
     [](GamePlay* game) {
       game->ChooseStrongest();
       if (::testing::Test::HasFatalFailure()) return;
       ASSERT_TRUE(game->ClickUntil(NeutralX, NeutralY, LeftButton, [&] { return Animating(&game->x_); }));
       game->x_.Key(XK_Escape, true);
       // The computer may have moved before Escape went down: the click goes
       // to an empty cell, so that the player's input ends.
       const auto end = std::chrono::steady_clock::now() + LongWait;
       while (game->x_.ProgramRunning() && std::chrono::steady_clock::now() < end) {
         const ClientImage image = game->x_.Capture(640, 480);
         const SeenGame seen = image.Width > 0 ? ReadGame(image) : SeenGame{};
         int cell = 4;  // the centre, counted column by column
         while (seen.Valid && cell < 13 && seen.Board[cell % 9 / 3][cell % 3] != 0) ++cell;
         game->x_.MovePointer(CellPictureX(cell % 9 / 3) + 30, CellPictureY(cell % 3) + 30);
         game->x_.Click(LeftButton);
         std::this_thread::sleep_for(1500ms);
       }
       game->x_.Key(XK_Escape, false);
     }},
};

class GameWayOut : public GamePlay, public ::testing::WithParamInterface<WayOut> {};

TEST_P(GameWayOut, EndsWith255AndLeavesNoTemporaryFileNorRecord) {
  prefix_ = std::string(GetParam().Name) + "-";
  StartGame();
  GetParam().Take(this);
  EXPECT_EQ(x_.WaitForExit(LongWait), 255);
  EXPECT_TRUE(TmpEmpty());
  EXPECT_FALSE(fs::exists(folder_ / "wincount.kvb"));
}

INSTANTIATE_TEST_SUITE_P(Table, GameWayOut, ::testing::ValuesIn(WaysOut),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.Name); });

// Red and blue keep 5 bits on both paths; green keeps the screen's 6 on
// DirectDraw and 5 on Direct3D, whose graphs are A1R5G5B5 textures.
TEST_F(GamePlay, OnA565DesktopTheFirstFrameKeepsItsColours) {
  struct Row {
    DrawPath Path;
    int GreenTolerance;
  };
  for (const Row& row : {Row{DrawPath::Direct3D, 8}, Row{DrawPath::DirectDraw, 4}}) {
    SCOPED_TRACE(PathName(row.Path));
    prefix_ = std::string("rgb565-") + PathName(row.Path) + "-";
    tolerance = 8;
    StartGame({"ZK_VIRTUAL_DESKTOP=rgb565"}, row.Path);
    ChooseStrongest();
    const auto keeps = [&](RgbPixel p, Rgb c) {
      return Near(p, c, tolerance) && std::abs(p.G - c.G) <= row.GreenTolerance;
    };
    ClientImage frame;
    ASSERT_TRUE(x_.WaitFor(
        [&](const ClientImage& i) {
          return keeps(i.At(5, 5), Background) && keeps(i.At(BoardLeft + 65, BoardTop + 10), gamedata::GridLine) &&
                 keeps(i.At(BoardLeft + 10, BoardTop + 130), gamedata::GridLine) &&
                 keeps(i.At(BoardLeft + 30, BoardTop + 30), Background);
        },
        &frame, LongWait));
    Save(frame, "first-frame");
    x_.RequestClose();
    EXPECT_EQ(x_.WaitForExit(LongWait), 255);
    tolerance = 2;
  }
}

}  // namespace
