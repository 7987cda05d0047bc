// Every file the program saves, on a file system that refuses every mode change (FAT, exFAT and many network
// and FUSE mounts do): the library document, the owner-local history, the paired devices, the user identity (the
// device key), the history owner id and the remembered yt-dlp version. Each goes through the one atomic writer,
// which keeps the file as it was created (owner-only) and goes on; a mode change that fails otherwise fails the
// save, and every failed save is logged. Once more on a real `bindfs --chmod-deny` mount, where a Like, a
// setting, a watched video and the device key survive a restart.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/log.h"
#include "lib/crdt/document.h"
#include "platform/vesk_command/run.h"
#include "platform/vesk_identity/identity.h"
#include "platform/vesk_ui/store/persist.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/doc_values.h"
#include "src/actions/library_document.h"
#include "src/actions/zuno_action.h"
#include "src/backend/ytdlp/ytdlp_backend.h"
#include "src/history_store/history_store.h"
#include "src/history_store/owner_id.h"
#include "src/sync/peer_store.h"
#include "support/refused_modes.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace zuno::main {
namespace {

namespace fs = std::filesystem;
using history_store::HistoryStore;
using history_store::OwnerHistoryAction;
using vesk_ui::launch_testing::read_text;

constexpr std::string_view APP = "org.zuno.Zuno";
constexpr std::string_view OWNER = "user:0123456789abcdef";

std::optional<unsigned> mode_of(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info.st_mode & 07777;
}

void put_like(crdt::Document& document, const std::string& video_id) {
  auto likes = document.ensure_map(crdt::ObjId::root(), "likes");
  ASSERT_TRUE(likes.has_value());
  ASSERT_TRUE(document.put(*likes, video_id, true).has_value());
  document.commit();
}

// Whether `video_id` is under `path` (maps from the root) with the value true.
bool marked(const crdt::Document& document, std::initializer_list<std::string_view> path, const std::string& key) {
  std::optional<crdt::ObjId> map = crdt::ObjId::root();
  for (std::string_view step : path) {
    if (map.has_value()) map = actions::doc_get_map(document, *map, step);
  }
  if (!map.has_value()) return false;
  auto value = document.get(*map, key);
  return value.has_value() && value->has_value() && actions::doc_value_as_bool(**value) == true;
}

bool likes(const crdt::Document& document, const std::string& video_id) {
  return marked(document, {"likes"}, video_id);
}

OwnerHistoryAction watch(const std::string& video_id, std::uint64_t at) {
  return OwnerHistoryAction::SetEntry{video_id, at, true, "user:test:watch:" + video_id};
}

// The identity as the owner id sees it when the platform has none: the owner file is written.
history_store::OwnerIdEnvironment owner_file_environment(const fs::path& data) {
  history_store::OwnerIdEnvironment environment;
  environment.load_identity = []() -> Result<vesk_identity::unix::Identity> { return fail("no identity here"); };
  environment.local_data_dir = data;
  environment.temp_dir = data / "tmp";
  environment.env_var = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  return environment;
}

// A yt-dlp that only answers its version, first on a search path of its own.
vesk_command::RunOptions stand_in_ytdlp(const fs::path& bin) {
  fs::create_directories(bin);
  std::ofstream(bin / "yt-dlp") << "#!/bin/sh\n[ \"$1\" = --version ] && echo 2024.05.06\n";
  fs::permissions(bin / "yt-dlp", fs::perms::owner_all);
  vesk_command::RunOptions runner;
  runner.search_path = bin.string();
  return runner;
}

// One writer: what it saves under a data folder, where, whether what it saved reads back as a restart reads it,
// and what it logs when the save fails (none: the caller logs, as the window does for the library).
struct Writer {
  const char* name;
  std::function<bool(const fs::path& data)> save;
  std::function<fs::path(const fs::path& data)> file;
  std::function<bool(const fs::path& data)> read_back;
  std::optional<std::pair<std::string_view, std::string_view>> failure_log;
};

std::vector<Writer> writers() {
  return {
      {"library document",
       [](const fs::path& data) {
         auto store = vesk_ui::persist::open_in(APP, data);
         if (!store.has_value()) return false;
         put_like((*store)->document(), "liked-video");
         return (*store)->save().has_value();
       },
       [](const fs::path& data) { return *vesk_ui::persist::library_path(APP, data); },
       [](const fs::path& data) {
         auto store = vesk_ui::persist::open_in(APP, data);
         return store.has_value() && likes((*store)->document(), "liked-video");
       },
       std::nullopt},
      {"owner-local history",
       [](const fs::path& data) {
         vesk_ui::ActionHost host;
         HistoryStore store = HistoryStore::open(OWNER, data);
         return store.apply(host, watch("watched-video", 1000)) && !store.has_unwritten_changes();
       },
       [](const fs::path& data) { return history_store::history_file_path(data, OWNER); },
       [](const fs::path& data) {
         const auto visible = history_store::visible_history_entries(HistoryStore::open(OWNER, data).document());
         return visible.size() == 1 && visible[0].video_id == "watched-video";
       },
       std::pair{history_store::LOG_TARGET, std::string_view("could not persist owner-local Zuno history")}},
      {"paired devices",
       [](const fs::path& data) {
         sync::PeerRecord peer;
         peer.id = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
         peer.name = "Grayjay AAAAAAAA";
         peer.descriptor.public_key = peer.id;
         peer.descriptor.addresses = {"127.0.0.1"};
         return sync::write_peer_store(sync::peer_store_path(data / "state"), {peer}).has_value();
       },
       [](const fs::path& data) { return sync::peer_store_path(data / "state"); },
       [](const fs::path& data) {
         auto peers = sync::load_peer_store(sync::peer_store_path(data / "state"));
         return peers.has_value() && peers->size() == 1 && peers->front().name == "Grayjay AAAAAAAA";
       },
       std::pair{std::string_view("zuno::sync"), std::string_view("could not write the peer store")}},
      {"user identity (the device key)",
       [](const fs::path& data) { return vesk_identity::unix::load(data).has_value(); },
       [](const fs::path& data) { return data / "vesk" / "identity" / "user-key"; },
       [](const fs::path& data) {
         auto first = vesk_identity::unix::load(data);
         auto again = vesk_identity::unix::load(data);
         return first.has_value() && again.has_value() && first->key() == again->key() &&
                read_text(data / "vesk" / "identity" / "user-key").size() == vesk_identity::unix::KEY_LEN;
       },
       std::pair{std::string_view("vesk_identity"), std::string_view("could not load or store the user identity")}},
      {"history owner id",
       [](const fs::path& data) {
         const std::string id = history_store::history_owner_id(owner_file_environment(data));
         return read_text(data / "vesk" / "zuno" / "history-owner") == id;
       },
       [](const fs::path& data) { return data / "vesk" / "zuno" / "history-owner"; },
       [](const fs::path& data) {
         const std::string stored = read_text(data / "vesk" / "zuno" / "history-owner");
         return stored.starts_with("user:") && history_store::history_owner_id(owner_file_environment(data)) == stored;
       },
       std::pair{std::string_view("zuno::history_store"), std::string_view("could not store the history owner id")}},
      {"remembered yt-dlp version",
       [](const fs::path& data) {
         auto backend = backend::ytdlp::probe_ytdlp_remembered(data / "cache" / "yt-dlp-version.json",
                                                               stand_in_ytdlp(data / "bin"));
         return backend.has_value() && fs::exists(data / "cache" / "yt-dlp-version.json");
       },
       [](const fs::path& data) { return data / "cache" / "yt-dlp-version.json"; },
       [](const fs::path& data) {
         return read_text(data / "cache" / "yt-dlp-version.json").find("\"2024.05.06\"") != std::string::npos;
       },
       std::pair{std::string_view("zuno::backend::ytdlp"), std::string_view("could not remember the yt-dlp version")}},
  };
}

// A file system that keeps its modes saves every file, owner-only where it keeps them at all; one whose mode
// change fails otherwise (read-only, failing) saves none, and each writer says so in the log.
TEST(SavesOnKeptModes, EveryWriterSavesWhereModesAreKeptAndLogsAFailedSave) {
  struct Row {
    const char* name;
    int error;
    bool saved;
  };
  const Row rows[] = {
      {"modes refused (EPERM)", EPERM, true},
      {"modes not supported (ENOTSUP)", ENOTSUP, true},
      {"a read-only file system (EROFS)", EROFS, false},
  };
  for (const Row& row : rows) {
    for (const Writer& writer : writers()) {
      SCOPED_TRACE(std::string(row.name) + ", " + writer.name);
      zuno::testing::TempDir data;
      log::Capture log;
      bool saved = false;
      int asked = 0;
      {
        zuno::testing::RefusedModes refused(row.error);
        saved = writer.save(data.path());
        asked = refused.asked();
      }
      EXPECT_GT(asked, 0) << "the writer did not go through the atomic writer's mode change";
      EXPECT_EQ(saved, row.saved);
      if (row.saved) {
        EXPECT_EQ(mode_of(writer.file(data.path())), 0600u) << "kept as created: owner-only";
        EXPECT_TRUE(writer.read_back(data.path())) << "a restart does not find what was saved";
        EXPECT_EQ(log.find("dedi_riduze_zare",
                           "the file system refuses mode changes; files keep the mode they were created with")
                      .size(),
                  1u);
        continue;
      }
      EXPECT_FALSE(fs::exists(writer.file(data.path())));
      if (writer.failure_log.has_value()) {
        EXPECT_FALSE(log.find(writer.failure_log->first, writer.failure_log->second).empty())
            << "the failed save was not logged";
      }
    }
  }
}

// A `bindfs --chmod-deny` view of a folder, unmounted when the object goes, also when the test fails. `why_not`
// says what is missing when it could not be mounted.
class ChmodDenyMount {
 public:
  ChmodDenyMount(const fs::path& scratch, const fs::path& real, const fs::path& view)
      : m_scratch(scratch), m_view(view) {
    using vesk_ui::launch_testing::find_program;
    const std::optional<std::string> bindfs = find_program("bindfs");
    m_fusermount = find_program("fusermount3");
    if (!m_fusermount.has_value()) m_fusermount = find_program("fusermount");
    if (!bindfs.has_value()) {
      m_why_not = "bindfs is not installed (Debian package bindfs)";
      return;
    }
    if (!m_fusermount.has_value() || !fs::exists("/dev/fuse")) {
      m_why_not = "FUSE is not available here (no /dev/fuse or fusermount)";
      return;
    }
    fs::create_directories(real);
    fs::create_directories(view);
    const auto mounted =
        vesk_ui::launch_testing::run_command({*bindfs, "--chmod-deny", real.string(), view.string()}, {}, scratch);
    struct stat real_info {};
    struct stat view_info {};
    m_mounted = mounted.status == 0 && ::stat(real.c_str(), &real_info) == 0 && ::stat(view.c_str(), &view_info) == 0 &&
                real_info.st_dev != view_info.st_dev;
    if (!m_mounted) m_why_not = "bindfs could not mount here: " + mounted.output;
  }
  ~ChmodDenyMount() {
    if (!m_mounted) return;
    const auto unmounted = vesk_ui::launch_testing::run_command({*m_fusermount, "-u", m_view.string()}, {}, m_scratch);
    // Something still open there (a failed test's leftover) must not leave the mount behind.
    if (unmounted.status != 0)
      vesk_ui::launch_testing::run_command({*m_fusermount, "-u", "-z", m_view.string()}, {}, m_scratch);
  }
  ChmodDenyMount(const ChmodDenyMount&) = delete;
  ChmodDenyMount& operator=(const ChmodDenyMount&) = delete;

  bool mounted() const { return m_mounted; }
  const std::string& why_not() const { return m_why_not; }

 private:
  fs::path m_scratch;
  fs::path m_view;
  std::optional<std::string> m_fusermount;
  bool m_mounted = false;
  std::string m_why_not;
};

// The program's own opening path (the owner id from the user identity, the history of that owner, the library of
// the application) over a data folder on a mount that refuses every mode change: a Like, a setting, a watched
// video and the device key survive a restart.
TEST(SavesOnKeptModes, ALikeASettingAWatchedVideoAndTheDeviceKeySurviveARestartOnAChmodDenyMount) {
  zuno::testing::TempDir scratch;
  ChmodDenyMount mount(scratch.path(), scratch / "real", scratch / "data");
  if (!mount.mounted()) GTEST_SKIP() << mount.why_not();
  zuno::testing::ScopedEnv data_home("XDG_DATA_HOME", (scratch / "data").c_str());
  // The mount refuses a mode change even to the mode a file already has.
  {
    std::ofstream(scratch / "data" / "probe") << "x";
    ASSERT_NE(::chmod((scratch / "data" / "probe").c_str(), 0600), 0) << "the mount let a mode change through";
    fs::remove(scratch / "data" / "probe");
  }
  log::Capture log;

  std::string owner;
  std::vector<std::array<std::uint8_t, 32>> library_heads;
  {
    owner = history_store::history_owner_id();
    ASSERT_EQ(owner.size(), std::string("user:").size() + 64) << owner << ": not the identity's owner id";
    auto library = vesk_ui::persist::open(APP);
    ASSERT_TRUE(library.has_value()) << library.error().message();
    crdt::Document& document = (*library)->document();
    ASSERT_TRUE(
        actions::replay_action(actions::ZunoAction{actions::ZunoAction::SetVideoLiked{"liked-video", true}}, document)
            .has_value());
    ASSERT_TRUE(actions::replay_action(
                    actions::ZunoAction{actions::ZunoAction::SetSetting{model::SettingFlag::Autoplay, false}}, document)
                    .has_value());
    document.commit();
    const auto saved = (*library)->save();
    ASSERT_TRUE(saved.has_value()) << saved.error().message();
    library_heads = document.heads();

    vesk_ui::ActionHost host;
    HistoryStore history = HistoryStore::open(owner);
    ASSERT_FALSE(history.persistence_disabled());
    ASSERT_TRUE(history.apply(host, watch("watched-video", 1000)));
    EXPECT_FALSE(history.has_unwritten_changes());
  }

  // The restart.
  EXPECT_EQ(history_store::history_owner_id(), owner) << "the device key did not survive";
  auto library = vesk_ui::persist::open(APP);
  ASSERT_TRUE(library.has_value()) << library.error().message();
  EXPECT_EQ((*library)->document().heads(), library_heads) << "the library did not survive";
  model::Model model = model::initial_library_state();
  actions::load_library_state(model, (*library)->document());
  EXPECT_FALSE(model.settings.flag(model::SettingFlag::Autoplay)) << "the setting did not survive";
  EXPECT_TRUE(marked((*library)->document(), {actions::LIBRARY_ROOT_KEY, "likes"}, "liked-video"))
      << "the Like did not survive";
  const auto visible = history_store::visible_history_entries(HistoryStore::open(owner).document());
  ASSERT_EQ(visible.size(), 1u) << "the watched video did not survive";
  EXPECT_EQ(visible[0].video_id, "watched-video");
  EXPECT_EQ(mode_of(scratch / "real" / "vesk" / "identity" / "user-key"), 0600u);
  EXPECT_EQ(mode_of(*vesk_ui::persist::library_path(APP, scratch / "real")), 0600u);
  EXPECT_FALSE(
      log.find("dedi_riduze_zare", "the file system refuses mode changes; files keep the mode they were created with")
          .empty());
}

}  // namespace
}  // namespace zuno::main
