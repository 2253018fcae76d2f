#include "profile/call_tree.h"

#include <algorithm>
#include <cinttypes>

namespace sim {

CallTree::CallTree() { nodes_.push_back({kRoot, FunctionMap::kUnknown}); }

CallTree::Node CallTree::child(Node parent, FunctionMap::Id func) {
  uint64_t key = uint64_t(parent) << 32 | func;
  auto it = children_.find(key);
  if (it != children_.end()) return it->second;
  Node n = Node(nodes_.size());
  nodes_.push_back({parent, func});
  children_.emplace(key, n);
  return n;
}

std::string CallTree::path(Node n, const FunctionMap& map) const {
  std::vector<Node> chain;
  for (; n != kRoot; n = nodes_[n].parent) chain.push_back(n);
  std::string s;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!s.empty()) s += ';';
    s += map.name(nodes_[*it].func);
  }
  return s;
}

std::vector<CallTree::Row> CallTree::functions() const {
  std::unordered_map<FunctionMap::Id, Row> rows;
  std::vector<FunctionMap::Id> seen;  // the functions on one path, for recursion
  for (Node n = 1; n < nodes_.size(); ++n) {
    const N& node = nodes_[n];
    Row& r = rows[node.func];
    r.func = node.func;
    r.self += node.self;
    r.calls += node.calls;
    // This node's self cycles count in the total of every distinct function
    // on its path.
    seen.clear();
    for (Node a = n; a != kRoot; a = nodes_[a].parent) {
      FunctionMap::Id f = nodes_[a].func;
      if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
      seen.push_back(f);
      Row& ra = rows[f];
      ra.func = f;
      ra.total += node.self;
    }
  }
  std::vector<Row> out;
  for (auto& [id, r] : rows)
    if (r.total || r.calls) out.push_back(r);
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    return a.self != b.self ? a.self > b.self : a.total != b.total ? a.total > b.total : a.func < b.func;
  });
  return out;
}

uint64_t CallTree::total_cycles() const {
  uint64_t t = 0;
  for (const N& n : nodes_) t += n.self;
  return t;
}

void CallTree::write_folded(std::FILE* f, const FunctionMap& map) const {
  for (Node n = 1; n < nodes_.size(); ++n)
    if (nodes_[n].self) std::fprintf(f, "%s %" PRIu64 "\n", path(n, map).c_str(), nodes_[n].self);
}

void CallTree::write_table(std::FILE* f, const FunctionMap& map, size_t limit) const {
  std::vector<Row> rows = functions();
  double all = double(std::max<uint64_t>(1, total_cycles()));
  std::fprintf(f, "%14s %7s %14s %7s %10s  %s\n", "self cycles", "self%", "total cycles", "total%", "calls",
               "function");
  size_t shown = 0;
  for (const Row& r : rows) {
    if (limit && shown++ >= limit) break;
    std::fprintf(f, "%14" PRIu64 " %6.2f%% %14" PRIu64 " %6.2f%% %10" PRIu64 "  %s\n", r.self, 100.0 * r.self / all,
                 r.total, 100.0 * r.total / all, r.calls, map.name(r.func).c_str());
  }
}

}  // namespace sim
