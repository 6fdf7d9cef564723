/*
 * Gives a new file the SELinux label of the folder it lies in. labelLikeFolder reads and writes
 * labels only through the SecurityLabels it is handed, by default the one shared MachineLabels,
 * which keeps no state and works on extended attributes.
 */
#include "dns/manage/security_label.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>

#include "support/files.h"

namespace vodarurer::dns::manage {

namespace {

constexpr const char* kSelinuxFs = "/sys/fs/selinux/enforce";

class MachineLabels final : public SecurityLabels {
 public:
  bool enabled() const override {
    struct stat st {};
    return ::stat(kSelinuxFs, &st) == 0;
  }

  std::optional<std::string> get(const std::string& path) const override {
    char buffer[4096];
    const ssize_t n = ::getxattr(path.c_str(), kLabelAttribute, buffer, sizeof buffer);
    // A label longer than the buffer fails with ERANGE and counts as none, like any other read
    // error.
    if (n <= 0) return std::nullopt;
    std::string label(buffer, std::size_t(n));
    while (!label.empty() && label.back() == '\0') label.pop_back();
    return label;
  }

  Status set(const std::string& path, const std::string& label) const override {
    // The size counts the closing NUL, which get strips. lsetxattr acts on a link itself, not on
    // its target.
    if (::lsetxattr(path.c_str(), kLabelAttribute, label.c_str(), label.size() + 1, 0) != 0) {
      return failErrno("set the SELinux label of " + path, errno);
    }
    return {};
  }
};

}  // namespace

const SecurityLabels& systemSecurityLabels() {
  static const MachineLabels labels;
  return labels;
}

Status labelLikeFolder(const std::string& file, const SecurityLabels& labels) {
  if (!labels.enabled()) return {};
  auto label = labels.get(support::dirName(file));
  if (!label || label->empty()) return {};
  return labels.set(file, *label);
}

}  // namespace vodarurer::dns::manage
