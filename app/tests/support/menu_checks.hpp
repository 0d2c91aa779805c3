// The check items of a menu model with the state each starts in, as a shell realises them.
#pragma once

#include <vector>

#include "frame/menu_model.hpp"

namespace porvale::app::testing {

template <class Map>
void collect_checks(const std::vector<frame::MenuEntry>& entries, Map& checks) {
  for (const auto& e : entries) {
    if (const auto* c = std::get_if<frame::CheckItem>(&e.value)) checks[c->id] = c->checked;
    if (const auto* s = e.submenu()) collect_checks(s->entries, checks);
  }
}

}  // namespace porvale::app::testing
