#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// named.conf trees for the listing and tick benchmarks, in these shapes:
//  - simple: one statement per zone, 500 zones to an included file, the same
//    layout in every file (the shape the first figures were taken on);
//  - varied: what panels and people write — zones spread over 100 files
//    pulled in by pattern includes inside two views, IN classes, every type
//    keyword, multi-line bodies with nested lists, statements sharing a line,
//    braces on lines of their own, comments of all three kinds inside and
//    between statements, and the key, acl, primaries, server, dlz and
//    response-policy statements around the zones;
//  - and the layouts the hosting panels write (generated_panel_shapes.cpp):
//    plesk (one include per zone), cpanel (one named.conf, three views, every
//    zone inline in each), directadmin (one line per zone appended to
//    named.conf), comments (long comment blocks around every zone), tree
//    (100 zones to a file, 100 files to a folder, a pattern per folder) and
//    lists (1000-entry allow-transfer lists).
namespace vodarurer::bench {

enum class ConfShape { simple, varied, plesk, cpanel, directadmin, comments, tree, lists };

std::optional<ConfShape> confShapeNamed(std::string_view name);
std::string_view nameOf(ConfShape shape);

struct GeneratedConf {
  std::string path;  // named.conf
  std::size_t bytes = 0;
};

// Every shape, in the order of the enumeration.
const std::vector<ConfShape>& allConfShapes();

// Writes the tree under dir (created); `zones` zones in all (in the cpanel
// shape each is declared in all three views).
GeneratedConf generateNamedConf(const std::filesystem::path& dir, int zones, ConfShape shape);

// The writers of the panels' shapes (generated_panel_shapes.cpp).
GeneratedConf generatePanelShape(const std::filesystem::path& dir, int zones, ConfShape shape);

}  // namespace vodarurer::bench
