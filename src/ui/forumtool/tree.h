// The reply tree of a forum's post list: messages placed one by one under
// the message they answer, every level ordered by creation time, and the
// tree flattened again with each message followed by its replies.
//
// Messages are placed in the order given; nothing moves a node later, so a
// reply placed before its parent stays at the top level. A message placed
// again under the same parent (same id) replaces the old node and its
// subtree in place.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "api/messages.h"

namespace ambrel::forumtool {

using ForumMessage = forumapi::MessageDetails;

struct MsgNode {
  ForumMessage Message;
  std::vector<std::unique_ptr<MsgNode>> Children;
  MsgNode* Parent = nullptr;
  // Parent steps to the top node, less one: top-level messages are 0.
  int Depth() const;
};

class RootNode {
 public:
  RootNode() = default;
  // Places one message and gives its node.
  MsgNode* PlaceMsg(const ForumMessage& m);
  // Every level by `Created`: newest first with Desc, else oldest first.
  void Order();
  // All nodes but the top one in display order (pre-order).
  std::vector<const MsgNode*> GetAll() const;

  bool Desc = false;

 private:
  MsgNode* Find(std::int32_t id);
  void Index(MsgNode& n);
  void Unindex(MsgNode& n);

  MsgNode root_;
  // The nodes of each id, so that a parent is found without a walk of the
  // tree; only an id held by several nodes takes the walk.
  std::unordered_map<std::int32_t, std::vector<MsgNode*>> index_;
};

}  // namespace ambrel::forumtool
