#include "scratch_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "dns/bind/comments.h"

namespace vodarurer::fuzz {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vodarurer-fuzz-XXXXXX";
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

namespace {

bool startsWithFold(std::string_view s, std::string_view lowerWord) {
  if (s.size() < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); i++) {
    if ((s[i] | 0x20) != lowerWord[i]) return false;
  }
  return true;
}

// More than the readers' patterns allow: any blanks (none too) between the
// word and the quote, and a path running to the end when no quote closes it.
bool pathsAfterIncludeHaveNoSlash(std::string_view text) {
  constexpr std::string_view word = "include";
  for (std::size_t i = 0; i + word.size() <= text.size(); i++) {
    if (!startsWithFold(text.substr(i), word)) continue;
    std::size_t j = i + word.size();
    while (j < text.size() && std::string_view(" \t\n\v\f\r").find(text[j]) != std::string_view::npos) j++;
    if (j >= text.size() || text[j] != '"') continue;
    const std::size_t close = text.find('"', j + 1);
    const std::string_view path = text.substr(j + 1, close == std::string_view::npos ? close : close - j - 1);
    if (path.find('/') != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool includesStayInFolder(std::string_view text) {
  return pathsAfterIncludeHaveNoSlash(text) && pathsAfterIncludeHaveNoSlash(dns::bind::stripBindComments(text));
}

}  // namespace vodarurer::fuzz
