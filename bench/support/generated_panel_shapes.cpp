// The layouts hosting panels write, for the listing benchmarks. Each one
// has the options and ACLs the panel writes around its zones, so that the
// listing reads what it reads on such a server.
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>

#include "support/generated_named_conf.h"

namespace vodarurer::bench {

namespace fs = std::filesystem;

namespace {

// Written with one call: the generator writes a hundred thousand files.
std::size_t writeFile(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
  return text.size();
}

// named.conf written with `conf`, beside files of `otherBytes` written before.
GeneratedConf namedConf(const fs::path& dir, const std::string& conf, std::size_t otherBytes = 0) {
  GeneratedConf out;
  out.path = (dir / "named.conf").string();
  out.bytes = otherBytes + writeFile(out.path, conf);
  return out;
}

std::string domain(int i) {
  static const char* const kSuffixes[] = {"com", "net", "org", "de", "co.uk", "com.au"};
  return fmt::format("customer{:06}-site.{}", i, kSuffixes[i % 6]);
}

// --- plesk: one include per zone ---------------------------------------------

GeneratedConf generatePlesk(const fs::path& dir, int zones) {
  fs::create_directories(dir / "zone.d");
  std::size_t bytes = 0;
  std::string conf = fmt::format(
      "options {{\n"
      "\tallow-recursion {{\n\t\tlocalnets;\n\t}};\n"
      "\tdirectory \"{0}\";\n"
      "\tauth-nxdomain no;\n"
      "\tlisten-on-v6 {{ any; }};\n"
      "\tversion \"none\";\n"
      "\tallow-transfer {{\n\t\tcommon-allow-transfer;\n\t}};\n"
      "}};\n\n"
      "acl common-allow-transfer {{\n\tnone;\n}};\n\n"
      "key \"rndc-key\" {{\n\talgorithm hmac-md5;\n\tsecret \"c2VjcmV0LXNlY3JldC1zZWNyZXQ=\";\n}};\n\n"
      "controls {{\n\tinet 127.0.0.1 port 953 allow {{ 127.0.0.1; }} keys {{ \"rndc-key\"; }};\n}};\n\n",
      dir.string());
  for (int i = 0; i < zones; i++) {
    const std::string name = domain(i);
    const fs::path path = dir / "zone.d" / (name + ".conf");
    bytes += writeFile(path, fmt::format("zone \"{0}\" {{\n"
                                         "\ttype master;\n"
                                         "\tfile \"{0}\";\n"
                                         "\tallow-transfer {{\n"
                                         "\t\tcommon-allow-transfer;\n"
                                         "\t}};\n"
                                         "}};\n",
                                         name));
    conf += fmt::format("include \"{}\";\n", path.string());
  }
  return namedConf(dir, conf, bytes);
}

// --- cpanel: one file, three views, every zone inline in each ------------------

GeneratedConf generateCpanel(const fs::path& dir, int zones) {
  fs::create_directories(dir);
  std::string conf = fmt::format(
      "// named.conf as cPanel keeps it: one view per kind of client, every\n"
      "// zone in each.\n"
      "options {{\n"
      "\tdirectory \"{0}\";\n"
      "\tdump-file \"{0}/data/cache_dump.db\";\n"
      "\tstatistics-file \"{0}/data/named_stats.txt\";\n"
      "\tmemstatistics-file \"{0}/data/named_mem_stats.txt\";\n"
      "\tallow-query {{ any; }};\n"
      "\trecursion no;\n"
      "\tallow-transfer {{ none; }};\n"
      "}};\n\n"
      "logging {{\n\tchannel default_debug {{\n\t\tfile \"data/named.run\";\n\t\tseverity dynamic;\n\t}};\n}};\n\n",
      dir.string());
  const char* const views[] = {"localhost_resolver", "internal", "external"};
  const char* const matches[] = {"localhost;", "localnets;", "any;"};
  for (int v = 0; v < 3; v++) {
    conf += fmt::format(
        "view \"{}\" {{\n"
        "\tmatch-clients {{ {} }};\n"
        "\tmatch-destinations {{ {} }};\n"
        "\trecursion {};\n\n"
        "\tzone \".\" IN {{\n\t\ttype hint;\n\t\tfile \"/var/named/named.ca\";\n\t}};\n\n",
        views[v], matches[v], matches[v], v == 0 ? "yes" : "no");
    for (int i = 0; i < zones; i++) {
      conf += fmt::format("\tzone \"{0}\" {{\n\t\ttype master;\n\t\tfile \"/var/named/{0}.db\";\n\t}};\n\n",
                          domain(i));
    }
    conf += "};\n\n";
  }
  return namedConf(dir, conf);
}

// --- directadmin: one line per zone appended to named.conf ---------------------

GeneratedConf generateDirectAdmin(const fs::path& dir, int zones) {
  fs::create_directories(dir);
  std::string conf = fmt::format(
      "options {{\n"
      "\tdirectory \"{0}\";\n"
      "\tpid-file \"/var/run/named/named.pid\";\n"
      "\tallow-transfer {{ none; }};\n"
      "\tnotify yes;\n"
      "}};\n\n"
      "zone \"localhost\" {{ type master; file \"localhost.zone\"; allow-update {{ none; }}; }};\n"
      "zone \"0.0.127.in-addr.arpa\" {{ type master; file \"named.local\"; allow-update {{ none; }}; }};\n",
      dir.string());
  for (int i = 0; i < zones; i++) {
    const std::string name = domain(i);
    conf += fmt::format("zone \"{0}\" {{ type master; file \"/var/named/{0}.db\"; }};\n", name);
  }
  return namedConf(dir, conf);
}

// --- comments: long comment blocks around every zone -----------------------------

GeneratedConf generateComments(const fs::path& dir, int zones) {
  fs::create_directories(dir);
  std::string conf = fmt::format("options {{\n\tdirectory \"{}\";\n}};\n", dir.string());
  for (int i = 0; i < zones; i++) {
    const std::string name = domain(i);
    conf += fmt::format(
        "/*\n"
        " * {0}: hosted for customer {1} since the migration of the old cluster.\n"
        " * Do not edit this statement by hand: the provisioning system writes it\n"
        " * again from its database every night, and a change made here is lost.\n"
        " * Questions go to the DNS team; say the zone's name and the ticket.\n"
        " * zone \"old-{0}\" {{ type slave; masters {{ 192.0.2.1; }}; }};\n"
        " */\n"
        "// {0} — primary here, secondaries at the provider\n"
        "# last provisioned by job {1}\n"
        "zone \"{0}\" {{\n"
        "\ttype master; // served from disk\n"
        "\tfile \"/var/named/{0}.db\"; # signed nightly\n"
        "}};\n",
        name, i);
  }
  return namedConf(dir, conf);
}

// --- tree: 100 zones to a file, 100 files to a folder ----------------------------

constexpr int kTreeZonesPerFile = 100;
constexpr int kTreeFilesPerFolder = 100;

GeneratedConf generateTree(const fs::path& dir, int zones) {
  std::size_t bytes = 0;
  std::string conf = fmt::format("options {{\n\tdirectory \"{}\";\n}};\n", dir.string());
  const int files = (zones + kTreeZonesPerFile - 1) / kTreeZonesPerFile;
  for (int file = 0; file < files; file++) {
    const fs::path folder = dir / "tree" / fmt::format("{:03}", file / kTreeFilesPerFolder);
    if (file % kTreeFilesPerFolder == 0) {
      fs::create_directories(folder);
      conf += fmt::format("include \"{}/*.conf\";\n", folder.string());
    }
    std::string text;
    for (int i = file * kTreeZonesPerFile; i < std::min(zones, (file + 1) * kTreeZonesPerFile); i++) {
      text += fmt::format("zone \"{0}\" {{\n\ttype master;\n\tfile \"/var/named/{0}.db\";\n}};\n", domain(i));
    }
    bytes += writeFile(folder / fmt::format("zones-{:05}.conf", file), text);
  }
  return namedConf(dir, conf, bytes);
}

// --- lists: 1000-entry allow-transfer lists ---------------------------------------

constexpr int kListZonesPerFile = 1000;

std::string addressList(int entries, int seed) {
  std::string list;
  for (int e = 0; e < entries; e++) {
    const int n = seed * 7 + e;
    list += e % 4 == 3 ? fmt::format(" 2001:db8:{:x}::{:x};", n >> 8 & 0xffff, n & 0xff)
                       : fmt::format(" 198.{}.{}.{};", 18 + (n >> 16 & 1), n >> 8 & 0xff, n & 0xff);
  }
  return list;
}

// Every zone carries a list of its own: one in a hundred of 1000 entries,
// the others of 10.
GeneratedConf generateLists(const fs::path& dir, int zones) {
  fs::create_directories(dir / "zones");
  std::size_t bytes = 0;
  std::string conf = fmt::format(
      "options {{\n\tdirectory \"{}\";\n\tallow-transfer {{{}}};\n\talso-notify {{{}}};\n}};\n"
      "acl \"transfer-peers\" {{{}}};\nprimaries \"secondaries\" {{{}}};\n",
      dir.string(), addressList(1000, 1), addressList(1000, 2), addressList(1000, 3), addressList(1000, 4));
  for (int first = 0, file = 0; first < zones; first += kListZonesPerFile, file++) {
    std::string text;
    for (int i = first; i < std::min(zones, first + kListZonesPerFile); i++) {
      text += fmt::format(
          "zone \"{0}\" {{\n\ttype master;\n\tfile \"/var/named/{0}.db\";\n\tallow-transfer {{ transfer-peers;{1} }};\n"
          "\talso-notify {{ secondaries; }};\n}};\n",
          domain(i), addressList(i % 100 == 0 ? 1000 : 10, i));
    }
    const fs::path path = dir / "zones" / fmt::format("zones-{:04}.conf", file);
    bytes += writeFile(path, text);
    conf += fmt::format("include \"{}\";\n", path.string());
  }
  return namedConf(dir, conf, bytes);
}

}  // namespace

GeneratedConf generatePanelShape(const fs::path& dir, int zones, ConfShape shape) {
  switch (shape) {
    case ConfShape::plesk: return generatePlesk(dir, zones);
    case ConfShape::cpanel: return generateCpanel(dir, zones);
    case ConfShape::directadmin: return generateDirectAdmin(dir, zones);
    case ConfShape::comments: return generateComments(dir, zones);
    case ConfShape::tree: return generateTree(dir, zones);
    case ConfShape::lists: return generateLists(dir, zones);
    default: break;
  }
  throw std::invalid_argument("not a panel shape: " + std::string(nameOf(shape)));
}

}  // namespace vodarurer::bench
