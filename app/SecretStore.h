// SecretStore: passwords kept in the desktop secret store (the Secret Service over
// D-Bus, through libsecret) instead of the settings file.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class TSecretStore {
public:
    enum class Result { Ok, NotFound, Unavailable };

    virtual ~TSecretStore() = default;
    virtual Result Store(const std::string& key, std::string_view secret) = 0;
    virtual Result Lookup(const std::string& key, std::string& secret) = 0;
    virtual Result Remove(const std::string& key) = 0;
};

// The Secret Service store. scope (the settings file's path) keeps the passwords of
// program folders apart; keys name the password ("login", "proxy"). Secrets are the
// bytes as they are (Shift-JIS).
std::unique_ptr<TSecretStore> MakeDesktopSecretStore(std::string scope);
