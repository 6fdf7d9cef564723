#pragma once

#include <string>

#include "support/error.h"

namespace vodarurer::dns::bind {

// How reading one configuration file ended.
struct FileRead {
  bool opened = false;       // false: the file could not be opened at all
  Result<std::string> text;  // the content, or why it could not be opened or read
};

// Opens and reads a whole file; errors read "open <path>: <reason>" or
// "read <path>: <reason>". The view detection skips files it cannot open
// but reports those it cannot read (a directory opens but does not read).
FileRead readConfigFile(const std::string& path);

}  // namespace vodarurer::dns::bind
