/*
 * Names the hosting panel by testing its marker paths with stat, and gives the unknown value when
 * no set of markers matches.
 */
#include <sys/stat.h>

#include "panel/panel.h"

namespace vodarurer::panel {

namespace {

// Any kind of file counts, a dangling link does not.
template <std::size_t N>
bool anyExists(const std::string& root, const std::array<std::string_view, N>& paths) {
  for (std::string_view p : paths) {
    struct stat st {};
    // The markers begin with a slash, so root is prepended as it stands: "/tmp/t" gives
    // "/tmp/t/var/cpanel".
    if (::stat((root + std::string(p)).c_str(), &st) == 0) return true;
  }
  return false;
}

}  // namespace

std::string detectUnder(const std::string& root) {
  if (anyExists(root, kCPanelMarkers)) return std::string(kCPanel);
  if (anyExists(root, kDirectAdminMarkers)) return std::string(kDirectAdmin);
  if (anyExists(root, kPleskMarkers)) return std::string(kPlesk);
  return std::string(kUnknown);
}

std::string Detect() { return detectUnder(""); }

}  // namespace vodarurer::panel
