#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// named.conf trees for the listing and tick benchmarks, in two shapes:
//  - simple: one statement per zone, 500 zones to an included file, the same
//    layout in every file (the shape the first figures were taken on);
//  - varied: what panels and people write — zones spread over 100 files
//    pulled in by pattern includes inside two views, IN classes, every type
//    keyword, multi-line bodies with nested lists, statements sharing a line,
//    braces on lines of their own, comments of all three kinds inside and
//    between statements, and the key, acl, primaries, server, dlz and
//    response-policy statements around the zones.
namespace vodarurer::bench {

enum class ConfShape { simple, varied };

std::optional<ConfShape> confShapeNamed(std::string_view name);
std::string_view nameOf(ConfShape shape);

struct GeneratedConf {
  std::string path;  // named.conf
  std::size_t bytes = 0;
};

// Writes the tree under dir (created); `zones` zone statements in all.
GeneratedConf generateNamedConf(const std::filesystem::path& dir, int zones, ConfShape shape);

}  // namespace vodarurer::bench
