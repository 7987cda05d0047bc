/*
 * Moves the current route onto the back list when navigating, swaps it in place on replace, and
 * pops it back on back.
 */
#include "src/app/nav_stack.h"

namespace zuno::app {

void NavStack::navigate(model::Route route) {
  if (route == m_current) return;
  m_back.push_back(std::move(m_current));
  m_current = std::move(route);
}

void NavStack::replace(model::Route route) {
  if (!m_back.empty() && m_back.back() == route) m_back.pop_back();
  m_current = std::move(route);
}

bool NavStack::back() {
  if (m_back.empty()) return false;
  m_current = std::move(m_back.back());
  m_back.pop_back();
  return true;
}

}  // namespace zuno::app
