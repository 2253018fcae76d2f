// Cycles by call path: one node per distinct stack (root;...;function),
// each with the cycles spent in it (self) and how often it was entered.
// From it come the per-function table and the folded stacks flame-graph
// viewers read (speedscope, flamegraph.pl, inferno).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile/function_map.h"

namespace sim {

class CallTree {
 public:
  using Node = uint32_t;
  static constexpr Node kRoot = 0;  // above every stack; has no function

  CallTree();
  // The child of `parent` for `func`, created on first use.
  Node child(Node parent, FunctionMap::Id func);
  void add_self(Node n, uint64_t cycles) { nodes_[n].self += cycles; }
  void add_call(Node n) { ++nodes_[n].calls; }
  void clear_counts() {
    for (N& n : nodes_) n.self = n.calls = 0;
  }

  Node parent(Node n) const { return nodes_[n].parent; }
  FunctionMap::Id func(Node n) const { return nodes_[n].func; }
  uint64_t self(Node n) const { return nodes_[n].self; }
  uint64_t calls(Node n) const { return nodes_[n].calls; }
  size_t size() const { return nodes_.size(); }
  // "main;controller_loop;lcd_fill_box", outermost first.
  std::string path(Node n, const FunctionMap& map) const;

  // Per function, summed over every path it appears in.
  struct Row {
    FunctionMap::Id func;
    uint64_t self = 0;   // cycles executing the function itself
    uint64_t total = 0;  // self plus its callees (a recursive path counted once)
    uint64_t calls = 0;
  };
  // Rows by self cycles, most first.
  std::vector<Row> functions() const;
  uint64_t total_cycles() const;

  // "path cycles" lines, one per node with self cycles.
  void write_folded(std::FILE* f, const FunctionMap& map) const;
  // The table: self, self %, total, total %, calls, name; `limit` rows at
  // most (0: all).
  void write_table(std::FILE* f, const FunctionMap& map, size_t limit = 0) const;

 private:
  struct N {
    Node parent;
    FunctionMap::Id func;
    uint64_t self = 0, calls = 0;
  };
  std::vector<N> nodes_;
  std::unordered_map<uint64_t, Node> children_;  // parent << 32 | func
};

}  // namespace sim
