#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zuno::testing {

std::filesystem::path shared_data_dir() { return std::filesystem::path(ZUNO_SHARED_DATA_DIR); }

bool shared_data_available() { return std::filesystem::is_directory(shared_data_dir()); }

std::string read_shared_data(std::string_view relative_path) {
  std::ifstream in(shared_data_dir() / relative_path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zuno-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace zuno::testing
