// How much one call into the network may move. The outermost call opens a
// budget of bytes and socket calls for each direction, which every receive
// and send inside it spends; once one is gone its mover stops and leaves the
// rest to the next pump pass, so that no call waits on a peer that keeps
// sending or reading.
#pragma once

#include <cstdint>

constexpr int64_t NetWorkCallByteBudget = 4 << 20;  // each direction
constexpr int NetWorkCallSocketBudget = 64;         // socket calls, each direction

enum NetWorkDirection { NetWorkReceiving = 0, NetWorkSending = 1 };

// Opens fresh budgets unless a call is already running.
class NetWorkCallScope {
 public:
  NetWorkCallScope();
  ~NetWorkCallScope();
  NetWorkCallScope(const NetWorkCallScope&) = delete;
  NetWorkCallScope& operator=(const NetWorkCallScope&) = delete;
};

// The bytes one more socket call may move; 0 once the bytes or the calls
// are spent.
int64_t NetWorkBytesLeft(NetWorkDirection direction);
// A socket call made; `bytes` is what it moved (0 or less for nothing).
void SpendNetWorkBudget(NetWorkDirection direction, int bytes);
bool NetWorkBudgetSpent();  // either direction's
// A wait that runs the movers round after round (the close's waits) gives
// each round budgets of its own.
void RenewNetWorkBudget();
