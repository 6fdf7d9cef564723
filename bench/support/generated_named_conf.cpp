/*
 * Writes named.conf trees of a chosen size and shape to disk and reports the path of the top file
 * and the bytes of text in the tree. generateNamedConf picks the writer: two shapes are built
 * here, the others go to generatePanelShape. Both writers here work alike, filling the zone files
 * first while adding up their sizes, then writing named.conf, whose two views include them. The
 * text depends only on the folder, the zone count and the shape, so the same call gives the same
 * text again. Shape names are looked up by running nameOf over the list in allConfShapes.
 */
#include "support/generated_named_conf.h"

#include <algorithm>
#include <array>
#include <fstream>

#include <fmt/format.h>

namespace vodarurer::bench {

namespace fs = std::filesystem;

namespace {

// The count returned is the length of the text in memory, which callers add to
// GeneratedConf::bytes. The stream is a temporary, so the file is closed before the return.
std::size_t writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
  return text.size();
}

// --- simple -----------------------------------------------------------------

constexpr int kSimpleZonesPerFile = 500;

// Doubled braces come out of fmt as single ones, and {0} puts the same number in the comment, the
// zone name and the file name.
std::string simpleZone(int i) {
  return fmt::format(
      "// zone number {0}\n"
      "zone \"z{0}.example.com\" IN {{\n"
      "    type primary;  # served from disk\n"
      "    file \"/var/lib/bind/z{0}.example.com.db\";\n"
      "    /* transfers go to the\n"
      "       secondary servers */\n"
      "    allow-transfer {{ 192.0.2.1; 2001:db8::53; }};\n"
      "    also-notify {{ 192.0.2.1; }};\n"
      "}};\n\n",
      i);
}

// Nine in ten files in view "internal", the rest in "external", each file
// named by its own include.
GeneratedConf generateSimple(const fs::path& dir, int zones) {
  fs::create_directories(dir / "zones");
  GeneratedConf out;
  std::string internalIncludes, externalIncludes;
  // With 1200 zones, files 0, 1 and 2 hold 500, 500 and 200; with none, the loop does not run and
  // both views stay without includes.
  for (int first = 0, file = 0; first < zones; first += kSimpleZonesPerFile, file++) {
    fs::path path = dir / "zones" / fmt::format("zones-{:04}.conf", file);
    std::string text = "/* generated zones */\n";
    for (int i = first; i < std::min(zones, first + kSimpleZonesPerFile); i++) text += simpleZone(i);
    out.bytes += writeFile(path, text);
    // Files 9, 19, 29 and so on go to the external view, so up to 4500 zones (files 0 to 8) it has
    // no include.
    bool external = file % 10 == 9;
    (external ? externalIncludes : internalIncludes) += fmt::format("  include \"{}\";\n", path.string());
  }
  std::string conf = fmt::format(
      "// generated configuration\n"
      "options {{\n"
      "  directory \"/var/cache/bind\";  # working directory\n"
      "  listen-on {{ 127.0.0.1; }};\n"
      "  allow-transfer {{ none; }};\n"
      "}};\n"
      "/* two views, split by client address */\n"
      "view \"internal\" {{\n"
      "  match-clients {{ 10.0.0.0/8; }};\n"
      "{}"
      "}};\n"
      "view \"external\" {{\n"
      "  match-clients {{ any; }};\n"
      "{}"
      "}};\n",
      internalIncludes, externalIncludes);
  out.path = (dir / "named.conf").string();
  // Opens out.path, so that has to be set first; named.conf counts towards bytes like the zone
  // files.
  out.bytes += writeFile(out.path, conf);
  return out;
}

// --- varied -----------------------------------------------------------------

constexpr int kVariedFiles = 100;

// 26 lines, built once during static initialisation, so the generators must not be called from a
// static initialiser elsewhere, which may run earlier.
const std::string kLongComment = [] {
  std::string text = "/*\n";
  for (int i = 0; i < 12; i++) {
    text += " * Managed by the hosting panel. Changes made here by hand are kept until the next\n"
            " * rebuild of this customer's DNS; use the panel's DNS page for lasting changes.\n";
  }
  return text + " */\n";
}();

// The zone statements in the forms seen in real files, chosen by number so
// that every file holds all of them.
std::string variedZone(int i, const std::string& dbDir) {
  // Eight numbers in a row give each form once, so a file needs at least eight zones to show them
  // all; that takes 701 zones or more in the whole tree.
  switch (i % 8) {
    case 0:  // a panel's multi-line primary with nested lists and comments inside
      return fmt::format(
          "zone \"customer{0}.example.com\" IN {{\n"
          "\ttype primary;\n"
          "\tfile \"{1}/customer{0}.example.com.db\"; // signed nightly\n"
          "\tallow-transfer {{\n"
          "\t\t192.0.2.1;\n"
          "\t\tkey \"transfer-key\";\n"
          "\t\t!{{ 192.0.2.128/25; }};\n"
          "\t}};\n"
          "\talso-notify {{ 192.0.2.1; 192.0.2.2 port 5353; /* backup */ }};\n"
          "\tallow-update {{ none; }};\n"
          "}};\n",
          i, dbDir);
    case 1:  // old keywords, and the next statement starts on the same line
      return fmt::format("zone \"shop{0}.example.net\" in {{ type master; file \"{1}/shop{0}.db\"; notify yes; }}; ",
                         i, dbDir);
    case 2:  // brace and semicolon on lines of their own
      return fmt::format(
          "zone \"mirror{0}.example.org\" IN\n"
          "{{\n"
          "    type secondary;\n"
          "    primaries {{ upstream-primaries; }};\n"
          "    file \"{1}/mirror{0}.example.org.bak\"\n"
          "    ;\n"
          "}}\n"
          ";\n",
          i, dbDir);
    case 3:  // a slave with an inline masters list and a port
      return fmt::format(
          "zone \"legacy{0}.example.org\" {{\n"
          "  type slave; masters port 53 {{ 192.0.2.10; 192.0.2.11 key \"transfer-key\"; }};\n"
          "  file \"{1}/legacy{0}.slave\";\n"
          "  # kept for an old customer\n"
          "}};\n",
          i, dbDir);
    case 4:  // comments wrapped around the statement's parts
      return fmt::format(
          "/* customer {0} */ zone /* name */ \"c{0}.example.com\" /* class */ IN {{ # opens\n"
          "  type primary; file \"{1}/c{0}.db\"; allow-query {{ any; }}; // trailing\n"
          "}};\n",
          i, dbDir);
    case 5:  // closing braces of every kind packed together
      return fmt::format(
          "zone \"dyn{0}.example.com\" {{ type primary; file \"{1}/dyn{0}.db\";\n"
          "  update-policy {{ grant \"transfer-key\" zonesub ANY; }}; }};\n",
          i, dbDir);
    case 6:  // a name in capitals with a trailing dot
      return fmt::format(
          "zone \"Mail{0}.Example.COM.\" {{\n"
          "  type primary;\n"
          "  file \"{1}/mail{0}.db\";\n"
          "  also-notify {{ 192.0.2.1; }}; allow-transfer {{ 192.0.2.1; }};\n"
          "}};\n",
          i, dbDir);
    default:  // a forwarding zone, no file
      return fmt::format(
          "zone \"corp{0}.example\" {{\n"
          "  type forward; forward only;\n"
          "  forwarders {{ 192.0.2.53; 192.0.2.54 port 5300; }};\n"
          "}};\n",
          i);
  }
}

std::string variedZoneFile(int first, int last, int file, const std::string& dbDir) {
  std::string text = kLongComment + fmt::format("// zone file {} of the panel's export\n", file);
  for (int i = first; i < last; i++) {
    // Goes by the zone's number, not its place in the file: with 10 zones to a file, files 0, 5,
    // 10 and so on get a second block right after their header.
    if (i % 50 == 0) text += kLongComment;
    text += variedZone(i, dbDir);
    // Leaves a blank line after some zones, but not after form 1, whose text ends in a space so
    // that the next statement shares its line. Zone 7 gets one; zone 49 does not, as 49 % 8 is 1,
    // and if zone 50 is in the same file, the comment block before it opens on zone 49's line.
    if (i % 7 == 0 && i % 8 != 1) text += "\n";
  }
  return text;
}

// The statements around the zones: read by the listing, never listed.
std::string variedTop(const fs::path& dir) {
  const std::string d = dir.string();
  // The zones from variedZone refer to transfer-key and upstream-primaries by name, so a rename
  // has to be made in both places. The include patterns must likewise match the folders
  // generateVaried writes to.
  return kLongComment + fmt::format(
      "key \"transfer-key\" {{ algorithm hmac-sha256; secret \"c2VjcmV0LXNlY3JldC1zZWNyZXQtc2VjcmV0\"; }};\n"
      "acl \"trusted\" {{ 10.0.0.0/8; 172.16.0.0/12; key \"transfer-key\"; }}; acl internal-nets {{ 10.1.0.0/16; }};\n"
      "primaries \"upstream-primaries\" {{ 192.0.2.10; 192.0.2.11 key \"transfer-key\"; }};\n"
      "masters old-style-masters port 5353 {{ 192.0.2.12; }};\n"
      "server 192.0.2.10 {{ keys {{ \"transfer-key\"; }}; transfer-format many-answers; }};\n"
      "options\n"
      "{{\n"
      "\tdirectory \"{0}/cache\";\n"
      "\tlisten-on {{ 127.0.0.1; }}; listen-on-v6 {{ none; }};\n"
      "\tallow-transfer {{ none; }};   /* per zone below */\n"
      "\tnotify explicit;\n"
      "}};\n"
      "logging {{ channel default_log {{ file \"{0}/named.log\" versions 3 size 5m; severity info; }};\n"
      "  category default {{ default_log; }}; }};\n"
      "// customers on the inside\n"
      "view \"internal\" IN {{\n"
      "  match-clients {{ trusted; internal-nets; }};\n"
      "  recursion no;\n"
      "  response-policy {{ zone \"rpz.local\"; }} break-dnssec yes;\n"
      "  zone \"rpz.local\" {{ type primary; file \"{0}/db/rpz.local.db\"; allow-query {{ none; }}; }};\n"
      "  dlz \"customer-db\" {{\n"
      "    database \"dlopen /usr/lib/bind/dlz_example.so example.invalid\";\n"
      "    search no;\n"
      "  }};\n"
      "  include \"{0}/zones/*.conf\";\n"
      "}};\n"
      "view external {{ match-clients {{ any; }}; recursion no;\n"
      "  include \"{0}/external/*.conf\"; }};\n",
      d);
}

// kVariedFiles files, nine in ten read by view "internal" through one
// pattern include, the rest by "external" through another.
GeneratedConf generateVaried(const fs::path& dir, int zones) {
  // Expects a fresh dir: the pattern includes take in whatever .conf files these folders hold, and
  // nothing here empties them.
  fs::create_directories(dir / "zones");
  fs::create_directories(dir / "external");
  // db and cache are only named in the configuration; no file is written into them here.
  fs::create_directories(dir / "db");
  fs::create_directories(dir / "cache");
  GeneratedConf out;
  const std::string dbDir = (dir / "db").string();
  // Rounds up, which makes 100 files a ceiling: 1000 zones give 100 files of 10, while 250 give
  // 84, the last with a single zone and the others with 3.
  const int perFile = std::max(1, (zones + kVariedFiles - 1) / kVariedFiles);
  for (int first = 0, file = 0; first < zones; first += perFile, file++) {
    const fs::path folder = dir / (file % 10 == 9 ? "external" : "zones");
    const std::string text = variedZoneFile(first, std::min(zones, first + perFile), file, dbDir);
    out.bytes += writeFile(folder / fmt::format("panel-{:03}.conf", file), text);
  }
  out.path = (dir / "named.conf").string();
  out.bytes += writeFile(out.path, variedTop(dir));
  return out;
}

}  // namespace

const std::vector<ConfShape>& allConfShapes() {
  // Built on first use and kept until the program ends, so the reference stays valid. A new
  // enumerator has to be added by hand here and in nameOf, or confShapeNamed will not find it.
  static const std::vector<ConfShape> shapes = {ConfShape::simple, ConfShape::varied,   ConfShape::plesk,
                                                ConfShape::cpanel, ConfShape::directadmin, ConfShape::comments,
                                                ConfShape::tree,   ConfShape::lists};
  return shapes;
}

std::string_view nameOf(ConfShape shape) {
  // With no default label, a compiler's switch warning can point out a shape that has no name yet.
  switch (shape) {
    case ConfShape::simple: return "simple";
    case ConfShape::varied: return "varied";
    case ConfShape::plesk: return "plesk";
    case ConfShape::cpanel: return "cpanel";
    case ConfShape::directadmin: return "directadmin";
    case ConfShape::comments: return "comments";
    case ConfShape::tree: return "tree";
    case ConfShape::lists: return "lists";
  }
  // Reached only with a value outside the enumeration, such as one cast from a number.
  return "";
}

std::optional<ConfShape> confShapeNamed(std::string_view name) {
  // Names are compared byte for byte, so "Plesk" is not found, and neither is an empty name.
  for (ConfShape shape : allConfShapes()) {
    if (nameOf(shape) == name) return shape;
  }
  return std::nullopt;
}

GeneratedConf generateNamedConf(const fs::path& dir, int zones, ConfShape shape) {
  if (shape == ConfShape::simple) return generateSimple(dir, zones);
  if (shape == ConfShape::varied) return generateVaried(dir, zones);
  // generatePanelShape throws std::invalid_argument for a value it has no writer for.
  return generatePanelShape(dir, zones, shape);
}

}  // namespace vodarurer::bench
