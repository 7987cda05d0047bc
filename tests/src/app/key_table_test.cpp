// The key table against README.md's key table: every key the README names has a row, and every row is
// described in a README row that names its key, in the words the row gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/app/key_table.h"

namespace zuno::app {
namespace {

struct ReadmeRow {
  std::vector<std::string> chords;  // in the key table's text form
  std::string what;
};

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + separator.size();
  }
}

std::string trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The README's names of keys in the key table's chord form: "Left" is ArrowLeft, "Back" BrowserBack, "arrow keys"
// all four arrows.
std::vector<std::string> chords_of(const std::string& name) {
  if (name == "arrow keys") return {"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"};
  static const std::map<std::string, std::string> renamed = {
      {"Left", "ArrowLeft"}, {"Right", "ArrowRight"}, {"Alt+Left", "Alt+ArrowLeft"}, {"Back", "BrowserBack"}};
  const auto found = renamed.find(name);
  return {found != renamed.end() ? found->second : name};
}

// The rows of the table under "## Keys", past its header and rule lines.
std::vector<ReadmeRow> readme_key_rows() {
  std::ifstream in(std::filesystem::path(ZUNO_SOURCE_DIR) / "README.md");
  std::vector<ReadmeRow> rows;
  std::string line;
  bool in_keys = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) {
      in_keys = line == "## Keys";
      continue;
    }
    if (!in_keys || !line.starts_with("| ") || line.starts_with("| key |")) continue;
    const std::vector<std::string> cells = split(line, " | ");
    if (cells.size() != 2) continue;
    ReadmeRow row;
    row.what = cells[1];
    std::string keys = trim(cells[0].substr(2));
    // "Left, Right / J, L", "Space or K", "Tab, Shift+Tab".
    for (const std::string& group : split(keys, " / ")) {
      for (const std::string& alternative : split(group, " or ")) {
        for (const std::string& name : split(alternative, ", ")) {
          for (const std::string& chord : chords_of(trim(name))) row.chords.push_back(chord);
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(KeyTable, ReadmeKeyTableMatchesIt) {
  const std::vector<ReadmeRow> readme = readme_key_rows();
  ASSERT_GE(readme.size(), 5u) << "README.md's Keys section has no key table";

  std::set<std::string> in_table;
  for (const KeyBinding& binding : key_table()) {
    if (binding.chord.empty()) continue;
    const std::string chord(binding.chord);
    in_table.insert(chord);
    SCOPED_TRACE(chord);
    if (binding.readme.empty()) continue;
    bool described = false;
    for (const ReadmeRow& row : readme) {
      const bool names = std::find(row.chords.begin(), row.chords.end(), chord) != row.chords.end();
      if (names && row.what.find(binding.readme) != std::string::npos) described = true;
    }
    EXPECT_TRUE(described) << "no README row for " << chord << " says \"" << binding.readme << "\"";
  }
  for (const ReadmeRow& row : readme) {
    for (const std::string& chord : row.chords) {
      EXPECT_TRUE(in_table.contains(chord)) << "README names " << chord << ", which no row of the key table has";
    }
  }
}

// A chord that does not parse would leave its row dead.
TEST(KeyTable, EveryChordParses) {
  for (const KeyBinding& binding : key_table()) {
    if (binding.chord.empty()) continue;
    SCOPED_TRACE(std::string(binding.chord));
    EXPECT_TRUE(vesk_ui::parse_key_chord(binding.chord).has_value());
  }
}

}  // namespace
}  // namespace zuno::app
