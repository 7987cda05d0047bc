#pragma once
// vesk_portal_xdg::Secret: per-application secret bytes kept by the desktop secret broker, over the Secret
// Service D-Bus API (org.freedesktop.secrets) through libsecret, which GNOME Keyring, KDE's wallet and KeePassXC
// all serve.
// Implements: retrieve(name) looks up the item with the attribute {"vesk-app": name} under the schema
//   "org.vesk.AppSecret"; when there is none it stores 64 fresh random bytes (libsodium) as a binary secret
//   labelled "Vesk secret for <name>" in the default collection and returns them, so later calls and later
//   processes get the same bytes. A broker missing from the session bus, a collection or item that stays locked,
//   a refused prompt and a request given up each give a PortalError saying which.
// Leaves out: choosing a collection other than the default one, deleting or rotating a secret, the sandboxed
//   portal (org.freedesktop.portal.Secret).
//
// retrieve blocks the calling thread on D-Bus and on any prompt the broker shows, for as long as nobody answers
// it: call it on a worker thread (zuno::WorkerThread), never on the UI thread. When the worker's owner asks it to
// stop, retrieve gives up within a tenth of a second and the broker's answer to the dismissal of its prompt, and
// answers Kind::Stopped. The returned bytes live in a wiped buffer and are never logged.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lib/base/secret.h"

namespace vesk_portal_xdg {

// How many bytes a new secret gets.
inline constexpr std::size_t NEW_SECRET_BYTES = 64;

class PortalError {
 public:
  enum class Kind {
    NoBus,      // no session bus to talk to
    NoBroker,   // nothing serves org.freedesktop.secrets on the bus
    Locked,     // the collection or item stays locked
    Dismissed,  // the user refused the broker's prompt
    Broker,     // any other failure the broker reports
    Stopped,    // the calling thread was asked to stop while the broker had not answered
  };

  PortalError(Kind kind, std::string text) : m_kind(kind), m_text(std::move(text)) {}

  Kind kind() const { return m_kind; }
  // One sentence naming what failed.
  const std::string& display() const { return m_text; }

 private:
  Kind m_kind;
  std::string m_text;
};

class Secret {
 public:
  static tl::expected<zuno::SecretBytes, PortalError> retrieve(std::string_view name);
};

}  // namespace vesk_portal_xdg
