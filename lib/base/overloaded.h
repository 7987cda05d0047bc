#pragma once
// Overloaded: one visitor for std::visit built from several lambdas, one per alternative.

namespace zuno {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace zuno
