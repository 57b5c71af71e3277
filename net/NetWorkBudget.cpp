/*
 * Keeps one byte and socket-call budget per direction for the whole network, and a nesting depth
 * by which only the outermost NetWorkCallScope refills them.
 */
#include "net/NetWorkBudget.h"

namespace {

struct Budget {
  int64_t Bytes = NetWorkCallByteBudget;
  int Calls = NetWorkCallSocketBudget;
};

int Depth = 0;
Budget Budgets[2];

}  // namespace

NetWorkCallScope::NetWorkCallScope() {
  if (Depth++ == 0) RenewNetWorkBudget();
}

NetWorkCallScope::~NetWorkCallScope() { Depth--; }

int64_t NetWorkBytesLeft(NetWorkDirection direction) {
  const Budget& budget = Budgets[direction];
  return budget.Calls > 0 && budget.Bytes > 0 ? budget.Bytes : 0;
}

void SpendNetWorkBudget(NetWorkDirection direction, int bytes) {
  Budget& budget = Budgets[direction];
  // A call that moved nothing still costs one, so fruitless tries end as well.
  budget.Calls--;
  if (bytes > 0) budget.Bytes -= bytes;
}

bool NetWorkBudgetSpent() {
  return NetWorkBytesLeft(NetWorkReceiving) == 0 || NetWorkBytesLeft(NetWorkSending) == 0;
}

void RenewNetWorkBudget() {
  Budgets[NetWorkReceiving] = Budget{};
  Budgets[NetWorkSending] = Budget{};
}
