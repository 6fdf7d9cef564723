/*
 * Keeps a uniquely named temporary folder on disk for as long as the object lives. The constructor
 * settles path_ once, and the other methods join names onto it or walk it. A failure to create the
 * folder or write a file throws, while the destructor drops its errors and an unreadable file
 * reads as empty.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vodarurer::fuzz {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vodarurer-fuzz-XXXXXX";
  // mkdtemp replaces the six X's in place, so from here on pattern holds the name of the real
  // folder.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
  path_ = fs::canonical(pattern).string();
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string ScratchFolder::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void ScratchFolder::clear() const {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_, ec)) fs::remove_all(entry.path(), ec);
}

std::string ScratchFolder::write(std::string_view name, std::string_view content) const {
  const std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("write " + path);
  return path;
}

std::string ScratchFolder::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace vodarurer::fuzz
