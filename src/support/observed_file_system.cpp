/*
 * Forwards a read, then reports its byte count only when text came back.
 */
#include "support/observed_file_system.h"

namespace vodarurer::support {

FileRead ObservedFileSystem::read(const std::string& path) const {
  FileRead r = target().read(path);
  if (r.text) onRead_(r.text->size());
  return r;
}

}  // namespace vodarurer::support
