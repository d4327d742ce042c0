#include "core/linux/secret-store.h"

#include <libsecret/secret.h>

#include <cstdio>

namespace qvn::SecretStore {
namespace {

// Fixed schema: the item is named by service and account only.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "app.quorvani.desktop.GenericPassword",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

void note(const char* what, GError* error) {
  if (error == nullptr) return;
  // The message names the failure, never the secret.
  std::fprintf(stderr, "[qvn] キーチェーン (%s): %s\n", what, error->message);
  g_error_free(error);
}

}  // namespace

std::optional<std::string> read(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service.c_str(),
                                              "account", account.c_str(), nullptr);
  note("read", error);
  if (secret == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (g_utf8_validate(secret, -1, nullptr)) out = std::string(secret);
  secret_password_free(secret);
  return out;
}

bool exists(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  GList* found = secret_password_search_sync(schema(), SECRET_SEARCH_NONE, nullptr, &error,
                                             "service", service.c_str(), "account",
                                             account.c_str(), nullptr);
  note("exists", error);
  const bool any = found != nullptr;
  g_list_free_full(found, g_object_unref);
  return any;
}

bool write(const std::string& service, const std::string& account, const std::string& label,
           const std::string& secret, const std::string& collection) {
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(
      schema(), collection.empty() ? SECRET_COLLECTION_DEFAULT : collection.c_str(), label.c_str(),
      secret.c_str(), nullptr, &error, "service", service.c_str(), "account", account.c_str(),
      nullptr);
  note("write", error);
  return ok;
}

bool erase(const std::string& service, const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                             account.c_str(), nullptr);
  note("erase", error);
  return !exists(service, account);
}

}  // namespace qvn::SecretStore
