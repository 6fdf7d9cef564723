#pragma once

#include <map>
#include <string>
#include <vector>

#include "dns/bind/file_reader.h"

// An in-memory file system for the BIND configuration readers:
//
//   MemoryBindFiles fs;
//   fs.files["/etc/bind/named.conf"] = "include \"zones.conf\";\n";
//   fs.links["/etc/bind/link.conf"] = "/etc/bind/zones.conf";
//   fs.unreadable["/etc/bind/broken.conf"] = true;   // opens, cannot be read
//   auto backend = bind::New("/etc/bind/named.conf", "", {}, fs);
namespace vodarurer::testutil {

class MemoryBindFiles : public dns::bind::FileReader {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> links;  // a path and the path it resolves to
  std::map<std::string, bool> unreadable;    // a path and whether it still opens
  std::vector<std::string> reads;            // every path read, in order

  dns::bind::FileRead read(const std::string& path) override;
  bool exists(const std::string& path) override;
  std::optional<std::vector<std::string>> glob(const std::string& pattern) override;
  std::string resolve(const std::string& path) override;
};

}  // namespace vodarurer::testutil
