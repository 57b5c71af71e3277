#include "support/CallOrder.h"
#include "support/CallRecorder.h"

#include <gtest/gtest.h>


// The downloads' and the network's ends come first; they are real and are
// checked by the network's own tests.
const std::vector<const char*> LayerEndOrder = {"ReleasePendingPlayHandle", "EndGraphicsOnWindow",
                                                "EndDirectSound"};

void ExpectCallsInOrder(const std::vector<const char*>& names, int from) {
  int previous = from - 1;
  for (const char* name : names) {
    const int index = FindRecordedCall(name, previous + 1);
    EXPECT_GT(index, previous) << name << " missing or out of order";
    if (index > previous) previous = index;
  }
}
