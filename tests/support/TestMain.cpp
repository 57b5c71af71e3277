// Common main of every test executable: the host layer runs headless
// (SDL's offscreen video and dummy audio) unless the caller chose a driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Windows of this process (and of the children it starts, which inherit
  // the name) are seen only among themselves, never by another run.
  setenv("ZK_INSTANCE_NAMESPACE", ("test-" + std::to_string(getpid())).c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
