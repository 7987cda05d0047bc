/*
 * Reads the command line for a launch description and makes the launcher's choices from it.
 * LaunchArgs::parse collects boolean switches, value switches and an explicit window size, which
 * parse_size checks as WxH. prepare runs the parse, writes its notes to standard error and refuses
 * an oversized size. wants_launch_arguments, make_application and initial_size then choose the
 * factory and the window size from the parsed arguments.
 */
#include "platform/vesk_ui/window/launch.h"

#include <charconv>
#include <iostream>

#include "lib/base/text_format.h"
#include "lib/base/unicode.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::launch {

namespace {

// How many characters of an oversized or malformed size the launcher quotes.
constexpr std::size_t QUOTED_SIZE_CHARS = 40;
// What a malformed size is told, after which the window opens as if it had not been given.
constexpr std::string_view SIZE_FORM = "a window size is WIDTHxHEIGHT, two whole numbers above 0 such as 1280x800";

bool all_digits(std::string_view text) {
  // Empty text and signs are refused here, so from_chars only ever sees plain digits.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A side of a well-formed size: the number, or none when it does not fit 32 bits (which no window can have).
std::optional<std::uint32_t> side_of(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports result_out_of_range for values past the 32-bit limit, such as 4294967296,
  // which gives none.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct ParsedSize {
  WindowSize size;
  bool oversized = false;
};

// "WxH" with two decimal numbers, neither 0; none for any other text.
std::optional<ParsedSize> parse_size(std::string_view text) {
  // Splitting at the first 'x' means that text such as 12x34x5 leaves 34x5 as the height, which is
  // not all digits.
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = text.substr(0, x);
  auto h = text.substr(x + 1);
  if (!all_digits(w) || !all_digits(h)) return std::nullopt;
  const std::optional<std::uint32_t> width = side_of(w);
  const std::optional<std::uint32_t> height = side_of(h);
  // An empty optional never equals 0, so only a side that parsed as zero, as in 0x800 or 00x800,
  // is refused here.
  if (width == 0u || height == 0u) return std::nullopt;
  // A side too wide for 32 bits, or a side such as 20000 in 20000x800, is well-formed but
  // oversized, and its size stays empty.
  if (!width || !height || *width > MAX_WINDOW_SIDE || *height > MAX_WINDOW_SIDE) return ParsedSize{{}, true};
  return ParsedSize{{*width, *height}, false};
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
      // Once a value switch has a value, later occurrences of it are ignored.
      if (parsed.m_values.count(name)) continue;
      if (arg == name && i + 1 < args.size()) {
        parsed.m_values.emplace(name, args[i + 1]);
      } else if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        parsed.m_values.emplace(name, std::string(arg.substr(name.size() + 1)));
      }
    }
    constexpr std::string_view size_switch = "--window-size";
    std::optional<std::string_view> size_text;
    if (arg == size_switch && i + 1 < args.size()) {
      size_text = args[i + 1];
    } else if (arg.size() > size_switch.size() && arg.substr(0, size_switch.size()) == size_switch &&
               arg[size_switch.size()] == '=') {
      size_text = arg.substr(size_switch.size() + 1);
    } else if (arg == size_switch) {
      parsed.m_window_size_notes.push_back("Ignoring --window-size without a size: " + std::string(SIZE_FORM));
    }
    if (!size_text) continue;
    if (std::optional<ParsedSize> size = parse_size(*size_text)) {
      // Both fields are set for every valid size, so a later valid size clears an earlier
      // oversized one, and the other way round; malformed text leaves both untouched.
      parsed.m_window_size = size->oversized ? std::nullopt : std::optional<WindowSize>(size->size);
      parsed.m_oversized_window_size =
          size->oversized ? std::optional<std::string>(zuno::take_chars(*size_text, QUOTED_SIZE_CHARS)) : std::nullopt;
    } else {
      // The text is cut to 40 characters before quoting, so an overlong argument cannot flood the
      // note.
      parsed.m_window_size_notes.push_back("Ignoring --window-size " +
                                           zuno::debug_quote(zuno::take_chars(*size_text, QUOTED_SIZE_CHARS)) + ": " +
                                           std::string(SIZE_FORM));
    }
  }
  return parsed;
}

LaunchArgs& LaunchArgs::with_switch(std::string name) {
  m_switches.insert(std::move(name));
  return *this;
}

LaunchArgs& LaunchArgs::with_value(std::string name, std::string value) {
  // Unlike parse, which keeps the first occurrence, this overwrites an earlier value.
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
    // Only switches listed in the description count; names added only through with_switch do not.
    if (args.has(name)) return true;
  }
  for (const std::string& name : spec.value_switches) {
    if (args.value(name).has_value()) return true;
  }
  return false;
}

std::unique_ptr<widget::Widget> make_application(const LaunchSpec& spec, const LaunchArgs& args) {
  const bool with_arguments = wants_launch_arguments(spec, args);
  // The order is: the argument factory when switches were given, else the plain factory, else the
  // argument factory anyway.
  if (with_arguments && spec.make_app_from_args) return spec.make_app_from_args(args);
  if (spec.make_app) return spec.make_app();
  if (spec.make_app_from_args) return spec.make_app_from_args(args);
  return nullptr;
}

WindowSize initial_size(const LaunchSpec& spec, const LaunchArgs& args) {
  // An explicit size wins, and the hook is not called.
  if (args.window_size().has_value()) return *args.window_size();
  if (spec.initial_window_size) {
    const WindowSize size = spec.initial_window_size(args);
    // A hook answer with a zero side falls through to the default.
    if (size.width > 0 && size.height > 0) return size;
  }
  return DEFAULT_WINDOW_SIZE;
}

tl::expected<LaunchArgs, LaunchError> prepare(const LaunchSpec& spec, const std::vector<std::string>& args) {
  if (!spec.make_app && !spec.make_app_from_args) {
    return tl::unexpected(LaunchError{"the launch description has no application factory"});
  }
  LaunchArgs parsed = LaunchArgs::parse(args, spec.bool_switches, spec.value_switches);
  // Notes are written before the oversize check, so they appear even when the launch fails.
  for (const std::string& note : parsed.window_size_notes()) std::cerr << note << '\n';
  if (const std::optional<std::string>& oversized = parsed.oversized_window_size()) {
    return tl::unexpected(LaunchError{"cannot open the window: the size " + *oversized +
                                      " is larger than a window can be (at most " + std::to_string(MAX_WINDOW_SIDE) +
                                      " pixels a side)"});
  }
  return parsed;
}

}  // namespace vesk_ui::launch
