#include "src/sync/worker.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/base/thread.h"
#include "lib/base/unicode.h"
#include "src/sync/peer_store.h"

namespace zuno::sync {

namespace {

// Appends the texts not yet in the list, in the order received.
class MergedList {
 public:
  explicit MergedList(std::vector<std::string>& list) : m_list(list) {}
  void add_all(const std::vector<std::string>& texts) {
    for (const auto& text : texts) {
      if (m_seen.insert(text).second) m_list.push_back(text);
    }
  }

 private:
  std::vector<std::string>& m_list;
  std::unordered_set<std::string> m_seen;
};

PeerRecord* find_record(std::vector<PeerRecord>& peers, std::string_view id) {
  auto it = std::find_if(peers.begin(), peers.end(), [&](const PeerRecord& peer) { return peer.id == id; });
  return it == peers.end() ? nullptr : &*it;
}

class Worker {
 public:
  Worker(Sender<SyncUpdate> updates, std::filesystem::path store_path, std::string key_text,
         std::unique_ptr<SyncTransport> transport, WorkerOptions options)
      : m_updates(std::move(updates)),
        m_store_path(std::move(store_path)),
        m_key_text(std::move(key_text)),
        m_transport(std::move(transport)),
        m_options(std::move(options)) {}

  // Loads the store and registers the approved devices; false when the worker must end.
  bool start();
  void serve(Receiver<SyncCommand>& commands);

 private:
  void post(SyncPhase phase, std::string message) {
    post_sync_status(m_updates, phase, std::move(message), m_key_text, m_peers);
  }
  void attention(const SyncError& error) { post(SyncPhase::NeedsAttention, error.display()); }
  std::int64_t now() const { return m_options.clock(); }

  // Writes the candidate list; on success it becomes the peer list, otherwise the error is posted.
  bool commit(std::vector<PeerRecord> candidate);

  void restore_approved_devices(bool& any_failed);
  // Answers whether the command was Stop.
  bool handle(SyncCommand& command);
  void pair(command::Pair& pair);
  void pair_authenticated(const std::string& peer_id);
  void approve(const std::string& peer_id);
  void revoke(const std::string& peer_id);
  void sync_now(const SyncSnapshot& snapshot);
  std::size_t sync_device(const std::string& peer_id, const SyncSnapshot& snapshot, SyncSnapshot& merged,
                          MergedList& subscriptions, MergedList& history);

  Sender<SyncUpdate> m_updates;
  std::filesystem::path m_store_path;
  std::string m_key_text;
  std::vector<PeerRecord> m_peers;
  // Approved devices whose route the transport refused, at start or on approval. They stay approved (as the
  // store says) but cannot be reached until the next start registers them, so a sync passes them by and leaves
  // the reason recorded on them in place.
  std::unordered_set<std::string> m_unregistered;
  std::optional<SyncSnapshot> m_last_snapshot;
  std::unique_ptr<SyncTransport> m_transport;
  WorkerOptions m_options;
};

bool Worker::start() {
  auto loaded = load_peer_store(m_store_path);
  if (!loaded.has_value()) {
    post(SyncPhase::NeedsAttention, SyncError::peer_store(std::move(loaded).error()).display());
    return false;
  }
  m_peers = std::move(*loaded);
  bool any_failed = false;
  restore_approved_devices(any_failed);
  // After a failed restore the attention status stays the latest one.
  if (!any_failed) {
    post(SyncPhase::Ready, std::string(has_active_peer(m_peers) ? READY_WITH_DEVICES_TEXT : FIRST_DEVICE_HINT_TEXT));
  }
  return true;
}

// A device whose stored route the transport refuses is reported and marked, and the others still start: one
// bad record must not keep device sync down until someone edits the file.
void Worker::restore_approved_devices(bool& any_failed) {
  for (std::size_t i = 0; i < m_peers.size(); ++i) {
    if (!m_peers[i].is_approved()) continue;
    auto registered = m_transport->register_peer(m_peers[i].descriptor);
    if (registered.has_value()) continue;
    any_failed = true;
    m_unregistered.insert(m_peers[i].id);
    const std::string text = registered.error().display();
    std::vector<PeerRecord> candidate = m_peers;
    candidate[i].last_error = text;
    // The mark is only kept when it reaches the store, like every other change of the list.
    if (write_peer_store(m_store_path, candidate).has_value()) m_peers = std::move(candidate);
    post(SyncPhase::NeedsAttention, fmt::format("Could not restore {}: {}", m_peers[i].name, text));
  }
}

void Worker::serve(Receiver<SyncCommand>& commands) {
  while (!stop_requested()) {
    auto received = m_options.wait(commands, SYNC_RERUN_INTERVAL);
    if (received.timed_out()) {
      if (m_last_snapshot.has_value()) {
        const SyncSnapshot snapshot = *m_last_snapshot;
        sync_now(snapshot);
      }
      continue;
    }
    if (!received.received()) return;
    if (handle(*received.value)) return;
  }
}

bool Worker::handle(SyncCommand& command) {
  if (std::holds_alternative<command::Stop>(command)) return true;
  if (auto* pair_command = std::get_if<command::Pair>(&command)) pair(*pair_command);
  if (auto* approve_command = std::get_if<command::Approve>(&command)) approve(approve_command->peer_id);
  if (auto* revoke_command = std::get_if<command::Revoke>(&command)) revoke(revoke_command->peer_id);
  if (auto* sync_command = std::get_if<command::SyncNow>(&command)) sync_now(sync_command->snapshot);
  return false;
}

bool Worker::commit(std::vector<PeerRecord> candidate) {
  auto written = write_peer_store(m_store_path, candidate);
  if (!written.has_value()) {
    attention(written.error());
    return false;
  }
  m_peers = std::move(candidate);
  return true;
}

void Worker::pair(command::Pair& pair) {
  post(SyncPhase::Pairing, std::string(PAIRING_WAIT_TEXT));
  auto accepted = m_transport->accept_invite(pair.invite.view());
  // The invite has done its work: wipe it now rather than when the command is released.
  pair.invite.wipe();
  if (!accepted.has_value()) {
    attention(accepted.error());
    return;
  }
  pair_authenticated(*accepted);
}

void Worker::pair_authenticated(const std::string& peer_id) {
  if (const PeerRecord* known = find_record(m_peers, peer_id); known != nullptr && !known->is_approved()) {
    m_transport->forget_peer(peer_id);
    attention(SyncError::revoked());
    return;
  }
  auto route = m_transport->peer_route(peer_id);
  if (!route.has_value()) {
    attention(SyncError::peer_store("transport did not expose a public peer route"));
    return;
  }
  std::vector<PeerRecord> candidate = m_peers;
  if (PeerRecord* known = find_record(candidate, peer_id)) {
    known->descriptor = std::move(*route);
    known->pending_approval = true;
    known->last_error.reset();
  } else if (candidate.size() >= MAX_STORED_PEERS) {
    m_transport->forget_peer(peer_id);
    attention(SyncError::peer_store("the approved-device limit has been reached"));
    return;
  } else {
    PeerRecord record;
    record.id = peer_id;
    record.name = "Grayjay " + std::string(take_chars(peer_id, 8));
    record.descriptor = std::move(*route);
    record.approved_at = now();
    record.pending_approval = true;
    candidate.push_back(std::move(record));
  }
  if (commit(std::move(candidate))) post(SyncPhase::Ready, std::string(PAIRED_TEXT));
}

void Worker::approve(const std::string& peer_id) {
  std::vector<PeerRecord> candidate = m_peers;
  auto it = std::find_if(candidate.begin(), candidate.end(),
                         [&](const PeerRecord& peer) { return peer.id == peer_id && !peer.revoked_at.has_value(); });
  if (it == candidate.end()) return;
  it->pending_approval = false;
  it->approved_at = now();
  auto written = write_peer_store(m_store_path, candidate);
  if (!written.has_value()) {
    attention(written.error());
    return;
  }
  auto registered = m_transport->register_peer(it->descriptor);
  if (!registered.has_value()) {
    // The store already holds the approval, so memory holds it too: a pending record kept here would be written
    // back over the approval by the next change of the list. The route is registered at the next start; until
    // then the device is not synced and its row says why.
    it->last_error = registered.error().display();
    m_unregistered.insert(peer_id);
    m_peers = std::move(candidate);
    attention(registered.error());
    return;
  }
  m_unregistered.erase(peer_id);
  m_peers = std::move(candidate);
  post(SyncPhase::Ready, std::string(APPROVED_TEXT));
}

void Worker::revoke(const std::string& peer_id) {
  std::vector<PeerRecord> candidate = m_peers;
  PeerRecord* record = find_record(candidate, peer_id);
  if (record == nullptr) return;
  record->revoked_at = now();
  record->last_error.reset();
  if (!commit(std::move(candidate))) return;
  m_transport->forget_peer(peer_id);
  post(SyncPhase::Ready, std::string(REVOKED_TEXT));
}

void Worker::sync_now(const SyncSnapshot& snapshot) {
  m_last_snapshot = snapshot;
  post(SyncPhase::Syncing, std::string(SYNCING_TEXT));
  std::vector<std::string> ids;
  for (const auto& peer : m_peers) {
    if (peer.is_approved()) ids.push_back(peer.id);
  }
  SyncSnapshot merged;
  MergedList subscriptions(merged.subscriptions);
  MergedList history(merged.history);
  std::size_t failures = 0;
  for (const auto& id : ids) {
    // A device the transport has no route for counts as not synced; its recorded reason stays.
    failures += m_unregistered.contains(id) ? 1 : sync_device(id, snapshot, merged, subscriptions, history);
  }
  auto written = write_peer_store(m_store_path, m_peers);
  if (!written.has_value()) {
    ++failures;
    if (!m_peers.empty()) m_peers.front().last_error = written.error().display();
  }
  // What the devices sent must not be lost to a full queue: the worker waits for room (the UI drains the queue
  // at every poll, and closes it when it goes).
  if (merged.holds_anything()) (void)m_updates.send(update::Pulled{std::move(merged)});
  if (failures > 0) {
    post(SyncPhase::NeedsAttention, fmt::format("{} device operation(s) failed.", failures));
  } else {
    post(SyncPhase::Ready, std::string(UP_TO_DATE_TEXT));
  }
}

// Pulls from and pushes to one device; answers the number of failures (0 or 1).
std::size_t Worker::sync_device(const std::string& peer_id, const SyncSnapshot& snapshot, SyncSnapshot& merged,
                                MergedList& subscriptions, MergedList& history) {
  auto pulled = m_transport->pull(peer_id);
  std::optional<SyncError> failure;
  if (pulled.has_value()) {
    subscriptions.add_all(pulled->subscriptions);
    history.add_all(pulled->history);
    if (pulled->settings.has_value()) merged.settings = std::move(pulled->settings);
    auto pushed = m_transport->push_subscriptions(peer_id, snapshot);
    if (!pushed.has_value()) failure = std::move(pushed).error();
  } else {
    failure = std::move(pulled).error();
  }
  PeerRecord* record = find_record(m_peers, peer_id);
  if (failure.has_value()) {
    if (record != nullptr) record->last_error = failure->display();
    return 1;
  }
  if (record != nullptr) {
    record->last_sync_at = now();
    record->last_error.reset();
  }
  return 0;
}

}  // namespace

void device_sync_worker(Receiver<SyncCommand> commands, Sender<SyncUpdate> updates, std::filesystem::path store_path,
                        std::string key_text, std::unique_ptr<SyncTransport> transport, WorkerOptions options) {
  Worker worker(std::move(updates), std::move(store_path), std::move(key_text), std::move(transport),
                std::move(options));
  if (!worker.start()) return;
  worker.serve(commands);
}

}  // namespace zuno::sync
