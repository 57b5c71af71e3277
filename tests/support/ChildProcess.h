// Runs one test of this test executable again in a child process, for
// behaviour that ends the process.
#pragma once

#include <string>
#include <vector>

// Runs the test named `test` ("Suite.Name") with the extra environment
// entries ("NAME=value"); its standard error goes to `errors`. The child's
// exit status, or -1 when it did not exit normally.
int RunTestInChild(const std::string& test, const std::vector<std::string>& environment,
                   std::string* errors);
