#pragma once

#include "config/config.h"
#include "netx/http_client.h"
#include "support/error.h"
#include "support/file_system.h"

namespace vodarurer::controller {

// The TLS of the controller link as the configuration asks for it:
// allow_insecure_certs, the key pins checked, and the client certificate
// with its key read (the key file only when it is root's alone) and checked
// to belong together. Any mistake is an error naming the setting, so that
// the daemon never runs with less protection than was asked for. The files
// are read from `files`.
Result<netx::TLSOptions> tlsOptionsFor(const config::Config& cfg,
                                       const support::FileSystem& files = support::systemFileSystem());

}  // namespace vodarurer::controller
