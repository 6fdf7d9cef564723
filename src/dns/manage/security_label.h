#pragma once

#include <optional>
#include <string>

#include "support/error.h"

// SELinux labels of the files zone management creates. On EL, named may
// read only files that carry its types (named_zone_t in /var/named,
// named_conf_t in /etc/named); a new file gets the label that restorecon
// would give it, which in the server's folders is the folder's own.
namespace vodarurer::dns::manage {

inline constexpr const char* kLabelAttribute = "security.selinux";

// The few calls on labels, so that tests stand in for SELinux.
class SecurityLabels {
 public:
  virtual ~SecurityLabels() = default;
  virtual bool enabled() const = 0;
  // The label of what the path names (a folder), or nothing.
  virtual std::optional<std::string> get(const std::string& path) const = 0;
  // Gives the file (never through a symbolic link) the label.
  virtual Status set(const std::string& path, const std::string& label) const = 0;
};

// The machine's: on when the kernel has SELinux's file system mounted.
const SecurityLabels& systemSecurityLabels();

// Gives a newly written file the label of its folder when SELinux is on; a
// folder without a label leaves the file as the kernel labelled it.
Status labelLikeFolder(const std::string& file, const SecurityLabels& labels = systemSecurityLabels());

}  // namespace vodarurer::dns::manage
