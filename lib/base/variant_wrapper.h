#pragma once
// zuno::VariantWrapper: the shared body of the message types that wrap one std::variant of their own nested
// records (UI messages, library actions, operations).
// Implements: construction from any alternative (implicit, so a record converts to its message), value(),
// index() (the alternative's position), get_if<T>() and equality.
// Leaves out: names, debug forms and JSON; each message type adds its own.
//
// Usage: the records and the variant live in a "Kinds" struct, and the message derives from both:
//   struct PingKinds { struct Ping {}; struct Pong {}; using Variant = std::variant<Ping, Pong>; };
//   class Message : public PingKinds, public zuno::VariantWrapper<Message, PingKinds::Variant> {
//    public:
//     using VariantWrapper::VariantWrapper;
//     using Variant = PingKinds::Variant;
//   };
// A plain value: copied freely, usable on any thread.

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace zuno {

template <typename Derived, typename VariantType>
class VariantWrapper {
 public:
  template <typename T>
  requires(!std::is_base_of_v<VariantWrapper, std::remove_cvref_t<T>> && std::is_constructible_v<VariantType, T&&>)
      VariantWrapper(T&& value)  // NOLINT: a record converts to its message implicitly
      : m_value(std::forward<T>(value)) {}

  const VariantType& value() const { return m_value; }
  // The position of the held alternative in the variant.
  std::size_t index() const { return m_value.index(); }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&m_value);
  }
  template <typename T>
  bool holds() const {
    return std::holds_alternative<T>(m_value);
  }

  bool operator==(const VariantWrapper&) const = default;

 private:
  VariantType m_value;
};

}  // namespace zuno
