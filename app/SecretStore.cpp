// SecretStore: libsecret's simple password calls with one schema of two attributes.
#include "app/SecretStore.h"

#include <libsecret/secret.h>

namespace {

// Keeps passwords through libsecret's synchronous calls, which block until the service has
// answered. An item is found by the pair of scope_ and key, so the attribute names in the schema
// and in the calls must be the same. Each method turns the GError and the return value into a
// Result.
constexpr const char* kScopeAttr = "settings";
constexpr const char* kKeyAttr = "key";
constexpr const char* kContentType = "application/octet-stream";

const SecretSchema* Schema()
{
    // Static, so the returned pointer stays valid; the entry with a null name ends the attribute
    // list.
    static const SecretSchema schema = {
        "org.morvesta.Password",
        SECRET_SCHEMA_NONE,
        {{kScopeAttr, SECRET_SCHEMA_ATTRIBUTE_STRING}, {kKeyAttr, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// Frees the error on every return path. It has to start as null, as GLib expects of an error to be
// filled in.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error) g_error_free(error);
    }
};

class TDesktopSecretStore final : public TSecretStore {
public:
    explicit TDesktopSecretStore(std::string scope) : scope_(std::move(scope)) {}

    Result Store(const std::string& key, std::string_view secret) override
    {
        // The length is passed explicitly, so zero bytes inside the secret survive.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), kContentType);
        std::string label = "Morvesta password (" + key + ")";
        ErrorHolder e;
        // Storing again under the same attributes replaces the item. The final nullptr ends the
        // attribute pairs.
        gboolean ok = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &e.error, kScopeAttr, scope_.c_str(), kKeyAttr,
                                                        key.c_str(), nullptr);
        secret_value_unref(value);
        return ok && !e.error ? Result::Ok : Result::Unavailable;
    }

    Result Lookup(const std::string& key, std::string& secret) override
    {
        ErrorHolder e;
        SecretValue* value = secret_password_lookup_binary_sync(Schema(), nullptr, &e.error, kScopeAttr,
                                                                scope_.c_str(), kKeyAttr, key.c_str(), nullptr);
        // A null value can mean failure or no such item, so the error is tested first. In both
        // cases secret stays unchanged.
        if (e.error) {
            if (value) secret_value_unref(value);
            return Result::Unavailable;
        }
        if (!value) return Result::NotFound;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copied before the unref, because bytes belongs to value.
        secret.assign(bytes ? bytes : "", bytes ? length : 0);
        secret_value_unref(value);
        return Result::Ok;
    }

    Result Remove(const std::string& key) override
    {
        ErrorHolder e;
        gboolean removed = secret_password_clear_sync(Schema(), nullptr, &e.error, kScopeAttr, scope_.c_str(),
                                                      kKeyAttr, key.c_str(), nullptr);
        // A false return also covers finding nothing to remove; only the error tells a failure
        // apart.
        if (e.error) return Result::Unavailable;
        return removed ? Result::Ok : Result::NotFound;
    }

private:
    std::string scope_;
};

} // namespace

// Creating the store only keeps the scope; an unreachable service first shows in the Result of a
// later call.
std::unique_ptr<TSecretStore> MakeDesktopSecretStore(std::string scope)
{
    return std::make_unique<TDesktopSecretStore>(std::move(scope));
}
