/*
 * Keeps nodes in a chain between two fixed end nodes, so linking and unlinking need no test for an
 * end; InitHandleList has to join the two ends before the first node is added.
 */
#include "core/HandleList.h"

int InitHandleList(HandleListNode* first, HandleListNode* last) {
  *first = {-1, nullptr, nullptr, last};
  *last = {-1, nullptr, first, nullptr};
  return 0;
}

int AddHandleListNode(HandleListNode* after, HandleListNode* node, int handleValue, void* owner) {
  node->HandleValue = handleValue;
  node->OwnerRecord = owner;
  node->PreviousNode = after;
  node->NextNode = after->NextNode;
  after->NextNode->PreviousNode = node;
  after->NextNode = node;
  return 0;
}

int RemoveHandleListNode(HandleListNode* node) {
  node->PreviousNode->NextNode = node->NextNode;
  node->NextNode->PreviousNode = node->PreviousNode;
  return 0;
}
