/*
 * Puts the text in place and logs only when the outcome changes: two flags kept between calls
 * remember what was already said.
 */
#include "metrics/textfile.h"

#include <sys/stat.h>

#include <cerrno>

#include "fileutil/atomic_write.h"
#include "logging/logging.h"
#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::metrics {

void TextfileWriter::write(std::string_view text) {
  const std::string folder = support::dirName(path_);
  // Only ENOENT counts as waiting; after another stat error the write is still tried and decides
  // the outcome.
  if (struct stat st {}; ::stat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    if (!waiting_) {
      logging::print("[metrics] {} does not exist: the metrics are written there once it does",
                     support::logText(folder));
    }
    waiting_ = true;
    return;
  }
  // Cleared so that a folder that vanishes later is reported again.
  waiting_ = false;
  if (auto st = fileutil::AtomicWrite(path_, text, 0644); !st) {
    if (!failing_) {
      logging::print("[metrics] cannot write {}: {}", support::logText(path_), support::logText(st.error().message()));
    }
    failing_ = true;
    return;
  }
  if (failing_) logging::print("[metrics] writing {} again", support::logText(path_));
  failing_ = false;
}

}  // namespace vodarurer::metrics
