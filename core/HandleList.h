// Doubly linked lists of live handles between two sentinel nodes. The nodes
// live inside their owners' records, so linking allocates nothing.
#pragma once

struct HandleListNode {
  int HandleValue;  // -1 in the sentinels
  void* OwnerRecord;  // null in the sentinels
  HandleListNode* PreviousNode;  // null in the first sentinel
  HandleListNode* NextNode;      // null in the last sentinel
};

int InitHandleList(HandleListNode* first, HandleListNode* last);
// Links the new node directly after the given one.
int AddHandleListNode(HandleListNode* after, HandleListNode* node, int handleValue, void* owner);
// Unlinks the node; its own links stay readable so a walk may go on from it.
int RemoveHandleListNode(HandleListNode* node);
