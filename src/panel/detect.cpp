#include "panel/panel.h"

namespace vodarurer::panel {

namespace {

// Any kind of file counts, a dangling link does not.
template <std::size_t N>
bool anyExists(const support::FileSystem& files, const std::array<std::string_view, N>& paths) {
  for (std::string_view p : paths) {
    if (files.exists(std::string(p))) return true;
  }
  return false;
}

}  // namespace

std::string Detect(const support::FileSystem& files) {
  if (anyExists(files, kCPanelMarkers)) return std::string(kCPanel);
  if (anyExists(files, kDirectAdminMarkers)) return std::string(kDirectAdmin);
  if (anyExists(files, kPleskMarkers)) return std::string(kPlesk);
  return std::string(kUnknown);
}

}  // namespace vodarurer::panel
