// A secret store that keeps nothing: the settings of a test or benchmark never reach
// the desktop's store.
#pragma once

#include "app/SecretStore.h"

namespace testsupport {

class NoSecrets final : public TSecretStore {
public:
    Result Store(const std::string&, std::string_view) override { return Result::Ok; }
    Result Lookup(const std::string&, std::string&) override { return Result::NotFound; }
    Result Remove(const std::string&) override { return Result::Ok; }
};

} // namespace testsupport
