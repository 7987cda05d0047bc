#pragma once
// zuno::app::NavStack: the navigation history of the window: the current route and the routes the back step
// returns to, most recent last. There is no forward history. A plain value on the UI thread.

#include <vector>

#include "src/model/route.h"

namespace zuno::app {

class NavStack {
 public:
  NavStack() = default;
  explicit NavStack(model::Route current) : m_current(std::move(current)) {}

  const model::Route& current() const { return m_current; }
  const std::vector<model::Route>& back_list() const { return m_back; }
  bool can_go_back() const { return !m_back.empty(); }

  // Moves to `route`, remembering the current one; the route already shown changes nothing.
  void navigate(model::Route route);
  // Shows `route` in place of the current one. When the last remembered route is `route` itself, it is
  // forgotten, so a back step never lands on the page being shown.
  void replace(model::Route route);
  // Returns to the last remembered route; false (and no change) when there is none.
  bool back();

 private:
  model::Route m_current = model::Route::home();
  std::vector<model::Route> m_back;
};

}  // namespace zuno::app
