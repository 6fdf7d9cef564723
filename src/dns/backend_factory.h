#pragma once

#include <memory>
#include <string>

#include "config/config.h"
#include "dns/backend.h"
#include "support/error.h"

namespace vodarurer::dns {

// Builds the backend of an engine ("bind", or any spelling CanonicalType
// maps to it) from the configuration; "unknown engine %q" otherwise.
Result<std::shared_ptr<Backend>> NewBackend(const std::string& engine, const config::Config& cfg);

}  // namespace vodarurer::dns
