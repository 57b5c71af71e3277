// Tests that need a second process run their own executable again.
#pragma once

#include <sys/types.h>

#include <string>

// Starts this test executable in `folder`, running only the test named
// `testName` ("Suite.Test"), with `variable`=`value` added to the
// environment. The child's process id, or -1.
pid_t StartThisTestAgain(const std::string& testName, const std::string& variable,
                         const std::string& value, const std::string& folder);
