#include "platform/vesk_ui/window/launch.h"

#include <charconv>

#include "lib/base/text_format.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::launch {

namespace {

std::optional<WindowSize> parse_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  WindowSize size;
  auto w = text.substr(0, x);
  auto h = text.substr(x + 1);
  auto [wp, we] = std::from_chars(w.data(), w.data() + w.size(), size.width);
  auto [hp, he] = std::from_chars(h.data(), h.data() + h.size(), size.height);
  if (we != std::errc() || he != std::errc() || wp != w.data() + w.size() || hp != h.data() + h.size() ||
      size.width == 0 || size.height == 0)
    return std::nullopt;
  return size;
}

}  // namespace

LaunchArgs LaunchArgs::parse(const std::vector<std::string>& args, const std::vector<std::string>& bool_switches,
                             const std::vector<std::string>& value_switches) {
  LaunchArgs parsed;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    for (const std::string& name : bool_switches) {
      if (arg == name) parsed.m_switches.insert(name);
    }
    for (const std::string& name : value_switches) {
      if (parsed.m_values.count(name)) continue;
      if (arg == name && i + 1 < args.size()) {
        parsed.m_values.emplace(name, args[i + 1]);
      } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        parsed.m_values.emplace(name, std::string(arg.substr(name.size() + 1)));
      }
    }
    constexpr std::string_view size_switch = "--window-size";
    if (arg == size_switch && i + 1 < args.size()) {
      if (auto size = parse_size(args[i + 1])) parsed.m_window_size = size;
    } else if (arg.size() > size_switch.size() && arg.substr(0, size_switch.size()) == size_switch &&
               arg[size_switch.size()] == '=') {
      if (auto size = parse_size(arg.substr(size_switch.size() + 1))) parsed.m_window_size = size;
    }
  }
  return parsed;
}

LaunchArgs& LaunchArgs::with_switch(std::string name) {
  m_switches.insert(std::move(name));
  return *this;
}

LaunchArgs& LaunchArgs::with_value(std::string name, std::string value) {
  m_values[std::move(name)] = std::move(value);
  return *this;
}

LaunchArgs& LaunchArgs::with_window_size(WindowSize size) {
  m_window_size = size;
  return *this;
}

bool LaunchArgs::has(std::string_view name) const { return m_switches.find(name) != m_switches.end(); }

std::optional<std::string> LaunchArgs::value(std::string_view name) const {
  auto it = m_values.find(name);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string LaunchError::debug() const { return "LaunchError(" + zuno::debug_quote(message) + ")"; }

bool wants_launch_arguments(const LaunchSpec& spec, const LaunchArgs& args) {
  for (const std::string& name : spec.bool_switches) {
    if (args.has(name)) return true;
  }
  for (const std::string& name : spec.value_switches) {
    if (args.value(name).has_value()) return true;
  }
  return false;
}

std::unique_ptr<widget::Widget> make_application(const LaunchSpec& spec, const LaunchArgs& args) {
  const bool with_arguments = wants_launch_arguments(spec, args);
  if (with_arguments && spec.make_app_from_args) return spec.make_app_from_args(args);
  if (spec.make_app) return spec.make_app();
  if (spec.make_app_from_args) return spec.make_app_from_args(args);
  return nullptr;
}

WindowSize initial_size(const LaunchSpec& spec, const LaunchArgs& args) {
  if (args.window_size().has_value()) return *args.window_size();
  if (spec.initial_window_size) {
    const WindowSize size = spec.initial_window_size(args);
    if (size.width > 0 && size.height > 0) return size;
  }
  return DEFAULT_WINDOW_SIZE;
}

tl::expected<LaunchArgs, LaunchError> prepare(const LaunchSpec& spec, const std::vector<std::string>& args) {
  if (!spec.make_app && !spec.make_app_from_args) {
    return tl::unexpected(LaunchError{"the launch description has no application factory"});
  }
  return LaunchArgs::parse(args, spec.bool_switches, spec.value_switches);
}

}  // namespace vesk_ui::launch
