#pragma once
// Sets or unsets one environment variable for the lifetime of the object and puts the old state back after.
// Tests that use it must not run threads that read the environment at the same time.

#include <cstdlib>
#include <optional>
#include <string>

namespace zuno::testing {

class ScopedEnv {
 public:
  // A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name); old != nullptr) m_old = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ScopedEnv(const char* name, const std::optional<std::string>& value)
      : ScopedEnv(name, value.has_value() ? value->c_str() : nullptr) {}
  ~ScopedEnv() {
    if (m_old.has_value()) {
      ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_old;
};

}  // namespace zuno::testing
