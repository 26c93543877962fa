/*
 * Builds a reply tree from messages placed one at a time, sorts its levels by creation time and
 * flattens it for display. PlaceMsg finds the parent through index_, which holds raw pointers into
 * nodes owned by the Children vectors, so the two must change together. Order belongs after the
 * placing, since a new node goes to the end of its level, and GetAll after that.
 */
#include "ui/forumtool/tree.h"

#include <algorithm>

namespace ambrel::forumtool {

namespace {

// The first node below `from` (pre-order) holding that id.
MsgNode* Walk(MsgNode& from, std::int32_t id) {
  for (auto& child : from.Children) {
    if (child->Message.message_id() == id) return child.get();
    if (MsgNode* n = Walk(*child, id)) return n;
  }
  return nullptr;
}

void OrderBelow(MsgNode& node, bool desc) {
  // Equal times keep no fixed order; a stable sort costs nothing here and
  // keeps the list steady between redraws.
  std::stable_sort(node.Children.begin(), node.Children.end(), [desc](const auto& a, const auto& b) {
    // Descending swaps the operands instead of negating the result: equal times must compare false
    // both ways, as the sort requires.
    return desc ? b->Message.created() < a->Message.created() : a->Message.created() < b->Message.created();
  });
  for (auto& child : node.Children) OrderBelow(*child, desc);
}

void Flatten(const MsgNode& node, std::vector<const MsgNode*>& out) {
  for (const auto& child : node.Children) {
    out.push_back(child.get());
    Flatten(*child, out);
  }
}

}  // namespace

int MsgNode::Depth() const {
  int d = -1;
  for (const MsgNode* n = Parent; n != nullptr; n = n->Parent) ++d;
  return d;
}

MsgNode* RootNode::Find(std::int32_t id) {
  auto it = index_.find(id);
  // Unindex can leave an empty list behind for an id, which counts as not found.
  if (it == index_.end() || it->second.empty()) return nullptr;
  if (it->second.size() == 1) return it->second.front();
  return Walk(root_, id);
}

void RootNode::Index(MsgNode& n) { index_[n.Message.message_id()].push_back(&n); }

void RootNode::Unindex(MsgNode& n) {
  auto& nodes = index_[n.Message.message_id()];
  nodes.erase(std::remove(nodes.begin(), nodes.end(), &n), nodes.end());
  for (auto& child : n.Children) Unindex(*child);
}

MsgNode* RootNode::PlaceMsg(const ForumMessage& m) {
  MsgNode* parent = &root_;
  if (m.parent_id() != 0)
    if (MsgNode* found = Find(m.parent_id())) parent = found;
  auto node = std::make_unique<MsgNode>();
  node->Message = m;
  node->Parent = parent;
  MsgNode* placed = node.get();
  auto same = std::find_if(parent->Children.begin(), parent->Children.end(),
                           [&](const auto& c) { return c->Message.message_id() == m.message_id(); });
  if (same != parent->Children.end()) {
    // Has to precede the move below, which frees the old subtree and would leave its pointers in
    // index_.
    Unindex(**same);
    *same = std::move(node);
  } else {
    parent->Children.push_back(std::move(node));
  }
  Index(*placed);
  return placed;
}

void RootNode::Order() { OrderBelow(root_, Desc); }

std::vector<const MsgNode*> RootNode::GetAll() const {
  std::vector<const MsgNode*> out;
  Flatten(root_, out);
  return out;
}

}  // namespace ambrel::forumtool
