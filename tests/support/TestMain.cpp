// Common main of every test executable: the host layer runs headless
// (SDL's offscreen video and dummy audio) unless the caller chose a driver.
// An executable holds the tests of several files; --zk_test_file=<name>
// runs only those of tests/<name>.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string FileStem(const char* path) {
  std::string name = path ? path : "";
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

// The filter that keeps the tests defined in the file `stem`; "" when it
// defines none.
std::string FilterOfFile(const std::string& stem) {
  std::string filter;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const ::testing::TestInfo& test = *suite.GetTestInfo(t);
      if (FileStem(test.file()) != stem) continue;
      if (!filter.empty()) filter += ':';
      filter += std::string(suite.name()) + "." + test.name();
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Windows of this process (and of the children it starts, which inherit
  // the name) are seen only among themselves, never by another run.
  setenv("ZK_INSTANCE_NAMESPACE", ("test-" + std::to_string(getpid())).c_str(), 0);
  ::testing::InitGoogleTest(&argc, argv);
  const char* const fileFlag = "--zk_test_file=";
  // A death test's child is this command line again with the filter of that
  // one test: it runs the test its filter names.
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  for (int i = 1; i < argc && !deathTestChild; ++i) {
    if (std::strncmp(argv[i], fileFlag, std::strlen(fileFlag)) != 0) continue;
    const std::string stem = argv[i] + std::strlen(fileFlag);
    const std::string filter = FilterOfFile(stem);
    if (filter.empty()) {
      std::fprintf(stderr, "no tests of %s.cpp in this executable\n", stem.c_str());
      return 1;
    }
    if (GTEST_FLAG_GET(filter) != "*") {
      std::fprintf(stderr, "--zk_test_file and --gtest_filter exclude each other\n");
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
