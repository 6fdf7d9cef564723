/*
 * Replaces the metrics file with each new text, and logs only the turns from working to failing
 * and back, so that a lasting failure does not add a line at every write.
 */
#include "metrics/textfile.h"

#include "fileutil/atomic_write.h"
#include "logging/logging.h"
#include "support/textfmt.h"

namespace vodarurer::metrics {

void TextfileWriter::write(std::string_view text) {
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
