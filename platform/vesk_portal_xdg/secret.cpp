#include "platform/vesk_portal_xdg/secret.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <sodium.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lib/base/thread.h"

namespace vesk_portal_xdg {

namespace {

constexpr const char* SECRETS_BUS_NAME = "org.freedesktop.secrets";

SecretSchema make_schema() {
  SecretSchema schema{};  // the reserved fields stay zero
  schema.name = "org.vesk.AppSecret";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"vesk-app", SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

const SecretSchema* app_secret_schema() {
  static const SecretSchema schema = make_schema();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

using ResultPtr = std::unique_ptr<GAsyncResult, ObjectUnref>;

bool is_missing_service(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

// Names the failure for the user; the broker's own message follows in parentheses.
PortalError portal_error(const GError* error) {
  const std::string cause = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr && is_missing_service(error)) {
    return {PortalError::Kind::NoBroker, std::string("no desktop secret service (") + SECRETS_BUS_NAME +
                                             ") is running on the session bus (" + cause + ")"};
  }
  if (error != nullptr && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return {PortalError::Kind::Locked, "the desktop secret collection is locked and was not unlocked (" + cause + ")"};
  }
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && zuno::stop_requested()) {
    return {PortalError::Kind::Stopped, "the request to the desktop secret service was given up (" + cause + ")"};
  }
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return {PortalError::Kind::Dismissed, "the desktop secret service prompt was dismissed (" + cause + ")"};
  }
  if (error != nullptr && error->domain != G_DBUS_ERROR && !g_dbus_error_is_remote_error(error) &&
      error->domain != SECRET_ERROR) {
    return {PortalError::Kind::NoBus, "cannot reach the D-Bus session bus (" + cause + ")"};
  }
  return {PortalError::Kind::Broker, "the desktop secret service failed (" + cause + ")"};
}

// Runs libsecret's calls one at a time on a main context of the calling thread's own, so that the thread can
// give up while the broker waits for someone to answer its prompt: every STOP_CHECK_INTERVAL_MS the context asks
// stop_requested() and, once it answers true, cancels the call under way; a prompt on screen is then dismissed
// through the broker, which ends the call.
class Calls {
 public:
  Calls() : m_context(g_main_context_new()), m_cancellable(g_cancellable_new()) {
    g_main_context_push_thread_default(m_context);
    m_stop_check = g_timeout_source_new(STOP_CHECK_INTERVAL_MS);
    g_source_set_callback(m_stop_check, &Calls::check_stop, this, nullptr);
    g_source_attach(m_stop_check, m_context);
  }
  Calls(const Calls&) = delete;
  Calls& operator=(const Calls&) = delete;
  ~Calls() {
    g_source_destroy(m_stop_check);
    g_source_unref(m_stop_check);
    // What the finished calls left to do on this context (releasing their proxies) runs before it goes.
    while (g_main_context_pending(m_context)) g_main_context_iteration(m_context, FALSE);
    g_main_context_pop_thread_default(m_context);
    g_object_unref(m_cancellable);
    g_main_context_unref(m_context);
  }

  // Starts one asynchronous call, `start(cancellable, callback, user_data)`, and runs the context until it has
  // finished; answers its result, for the call's own _finish function.
  template <typename Start>
  ResultPtr run(Start start) {
    m_result.reset();
    start(m_cancellable, &Calls::finished, this);
    while (!m_result) g_main_context_iteration(m_context, TRUE);
    return std::move(m_result);
  }

 private:
  static constexpr guint STOP_CHECK_INTERVAL_MS = 100;

  static void finished(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<Calls*>(self)->m_result.reset(G_ASYNC_RESULT(g_object_ref(result)));
  }
  static gboolean check_stop(gpointer self) {
    if (zuno::stop_requested()) g_cancellable_cancel(static_cast<Calls*>(self)->m_cancellable);
    return G_SOURCE_CONTINUE;
  }

  GMainContext* m_context;
  GCancellable* m_cancellable;
  GSource* m_stop_check = nullptr;
  ResultPtr m_result;
};

tl::expected<ServicePtr, PortalError> open_service(Calls& calls) {
  ResultPtr result = calls.run([](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, done, data);
  });
  GError* raw = nullptr;
  SecretService* service = secret_service_open_finish(result.get(), &raw);
  ErrorPtr error(raw);
  if (service == nullptr) return tl::unexpected(portal_error(error.get()));
  return ServicePtr(service);
}

zuno::SecretBytes copy_value(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return zuno::SecretBytes(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes), length));
}

// The stored secret: nullopt when there is none; an error when one exists but stays locked.
tl::expected<std::optional<zuno::SecretBytes>, PortalError> find_existing(Calls& calls, SecretService* service,
                                                                          GHashTable* attributes) {
  // SECRET_SEARCH_ALL also returns locked items, so a locked secret is reported instead of replaced.
  const auto flags =
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  ResultPtr result = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_search(service, app_secret_schema(), attributes, flags, cancellable, done, data);
  });
  GError* raw = nullptr;
  ItemListPtr items(secret_service_search_finish(service, result.get(), &raw));
  ErrorPtr error(raw);
  if (error) return tl::unexpected(portal_error(error.get()));
  if (!items) return std::optional<zuno::SecretBytes>();
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) {
    return tl::unexpected(
        PortalError(PortalError::Kind::Locked, "the desktop secret collection is locked and was not unlocked"));
  }
  ValuePtr value(secret_item_get_secret(item));
  if (!value) {
    return tl::unexpected(
        PortalError(PortalError::Kind::Broker, "the desktop secret service returned the item without its secret"));
  }
  return std::optional<zuno::SecretBytes>(copy_value(value.get()));
}

tl::expected<zuno::SecretBytes, PortalError> create_secret(Calls& calls, SecretService* service, GHashTable* attributes,
                                                           std::string_view name) {
  if (sodium_init() < 0) {
    return tl::unexpected(PortalError(PortalError::Kind::Broker, "no random source for a new secret"));
  }
  zuno::SecretBytes fresh(NEW_SECRET_BYTES);
  randombytes_buf(fresh.data(), fresh.size());
  // libsecret copies the bytes into its own secure memory and wipes them there.
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(fresh.data()), static_cast<gssize>(fresh.size()),
                                  "application/octet-stream"));
  const std::string label = "Vesk secret for " + std::string(name);
  ResultPtr result = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
    secret_service_store(service, app_secret_schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                         value.get(), cancellable, done, data);
  });
  GError* raw = nullptr;
  const gboolean stored = secret_service_store_finish(service, result.get(), &raw);
  ErrorPtr error(raw);
  if (!stored) return tl::unexpected(portal_error(error.get()));
  return fresh;
}

}  // namespace

tl::expected<zuno::SecretBytes, PortalError> Secret::retrieve(std::string_view name) {
  const std::string app(name);
  if (!g_utf8_validate(app.data(), static_cast<gssize>(app.size()), nullptr) || app.find('\0') != std::string::npos) {
    return tl::unexpected(PortalError(PortalError::Kind::Broker, "the application name is not valid UTF-8 text"));
  }
  // Declared first, so that the service and its items are released while their context still exists.
  Calls calls;
  auto service = open_service(calls);
  if (!service.has_value()) return tl::unexpected(std::move(service).error());
  AttributesPtr attributes(secret_attributes_build(app_secret_schema(), "vesk-app", app.c_str(), nullptr));
  auto existing = find_existing(calls, service->get(), attributes.get());
  if (!existing.has_value()) return tl::unexpected(std::move(existing).error());
  if (existing->has_value()) return std::move(**existing);
  return create_secret(calls, service->get(), attributes.get(), name);
}

}  // namespace vesk_portal_xdg
