/*
 * Checks that a new file gets the SELinux label of the folder it is in. A fake stands in for
 * SELinux: it answers from a map of labels by path and records in a second map what
 * labelLikeFolder sets. Comparing that second map as a whole also shows that no other path was
 * labelled.
 */
#include "dns/manage/security_label.h"

#include <map>

#include <gtest/gtest.h>

using namespace vodarurer;
using namespace vodarurer::dns;

namespace {

// SELinux as the test says: labels by path, and the labels set.
class FakeLabels final : public manage::SecurityLabels {
 public:
  bool on = true;
  std::map<std::string, std::string> labels;
  // Mutable because the interface declares set as const, while the fake has to record the call.
  mutable std::map<std::string, std::string> set_;
  bool enabled() const override { return on; }
  std::optional<std::string> get(const std::string& path) const override {
    auto it = labels.find(path);
    if (it == labels.end()) return std::nullopt;
    return it->second;
  }
  Status set(const std::string& path, const std::string& label) const override {
    set_[path] = label;
    return {};
  }
};

}  // namespace

TEST(SecurityLabel, ANewFileTakesItsFoldersLabelWhenSELinuxIsOn) {
  FakeLabels selinux;
  selinux.labels["/var/named"] = "system_u:object_r:named_zone_t:s0";
  selinux.labels["/etc/named"] = "system_u:object_r:named_conf_t:s0";
  ASSERT_TRUE(manage::labelLikeFolder("/var/named/example.com.zone", selinux));
  ASSERT_TRUE(manage::labelLikeFolder("/etc/named/zones.managed.conf", selinux));
  // This folder has no label. That is no error: the call succeeds and sets nothing, so the path is
  // missing from the map below.
  ASSERT_TRUE(manage::labelLikeFolder("/srv/unlabelled/a.zone", selinux));
  EXPECT_EQ(selinux.set_, (std::map<std::string, std::string>{
                              {"/var/named/example.com.zone", "system_u:object_r:named_zone_t:s0"},
                              {"/etc/named/zones.managed.conf", "system_u:object_r:named_conf_t:s0"}}));

  // The folder does have a label here, so an empty set_ can only come from SELinux being off.
  FakeLabels off;
  off.on = false;
  off.labels["/var/named"] = "system_u:object_r:named_zone_t:s0";
  ASSERT_TRUE(manage::labelLikeFolder("/var/named/example.com.zone", off));
  EXPECT_TRUE(off.set_.empty());
}
