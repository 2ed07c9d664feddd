// The commands a control serves through others: a control that shows a menu
// keeps the handlers its owner hands in, so it never includes the folders
// that implement them (those folders include the control instead).
#pragma once

#include <functional>
#include <map>
#include <utility>

namespace tessaly::ui {

class CommandTable {
 public:
  void Set(int id, std::function<void()> handler) { handlers_[id] = std::move(handler); }
  bool Has(int id) const { return handlers_.count(id) != 0; }
  // Runs the handler of `id`; false when none was handed in.
  bool Run(int id) const {
    auto it = handlers_.find(id);
    if (it == handlers_.end() || !it->second) return false;
    it->second();
    return true;
  }

 private:
  std::map<int, std::function<void()>> handlers_;
};

}  // namespace tessaly::ui
