#include "dns/powerdns/managed_block.h"

#include <gtest/gtest.h>

#include "dns/powerdns/access_list.h"

namespace pdns = vodarurer::dns::powerdns;
using Lines = std::vector<std::string>;

namespace {

// The block as the server should end up reading it, from the four lists
// written out by hand.
std::string blockLines(const std::string& transfer, const std::string& sources, const std::string& targets,
                  const std::string& forwarded) {
  return "# --- moor managed begin ---\n"
         "primary=yes\n"
         "disable-axfr=no\n"
         "allow-axfr-ips=" + transfer + "\n"
         "allow-notify-from=" + sources + "\n"
         "also-notify=" + targets + "\n"
         "forward-notify=" + forwarded + "\n"
         "allow-unsigned-notify=yes\n"
         "# --- moor managed end ---\n";
}

std::string edited(std::string_view before, const Lines& slaves) {
  return pdns::editedConf(before, vodarurer::dns::SlaveList(slaves), pdns::ServerDefaults::builtIn()).content;
}

// How every edited file ends: the block and an empty line.
std::string block(const std::string& transfer, const std::string& sources, const std::string& targets,
                  const std::string& forwarded) {
  return blockLines(transfer, sources, targets, forwarded) + "\n";
}

}  // namespace

TEST(ManagedBlock, FirstEditMovesTheListIntoTheBlockAtTheEnd) {
  const std::string before = "launch=gsqlite3\nallow-axfr-ips=10.0.0.5\nlocal-port=53\n";
  const std::string after = edited(before, {"192.0.2.2", " 192.0.2.1 "});
  EXPECT_EQ(after,
            "launch=gsqlite3\n"
            "local-port=53\n"
            "\n"
            "# --- moor managed begin ---\n"
            "primary=yes\n"
            "disable-axfr=no\n"
            "allow-axfr-ips=10.0.0.5, 192.0.2.1, 192.0.2.2\n"
            "allow-notify-from=0.0.0.0/0, 192.0.2.1, 192.0.2.2, ::/0\n"
            "also-notify=192.0.2.1, 192.0.2.2\n"
            "forward-notify=192.0.2.1, 192.0.2.2\n"
            "allow-unsigned-notify=yes\n"
            "# --- moor managed end ---\n"
            "\n");
  // Idempotent; and a slave the controller dropped stays, since the file
  // itself lists it now.
  EXPECT_EQ(edited(after, {"192.0.2.1", "192.0.2.2"}), after);
  EXPECT_EQ(edited(after, {"192.0.2.1"}), after);
}

TEST(ManagedBlock, EditsByteForByte) {
  struct Case {
    const char* name;
    std::string before;
    Lines slaves;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"empty slave list still writes the block, with the defaults of keys not set",
       "launch=gsqlite3\n",
       {},
       "launch=gsqlite3\n\n" + block("127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "")},
      {"comments, blank lines and carriage returns stay where they are",
       "# allow-axfr-ips=10.9.9.9\n\nlaunch=gsqlite3\r\n  # note\nallow-notify-from=10.1.0.0/16\n\n\n",
       {"192.0.2.1"},
       "# allow-axfr-ips=10.9.9.9\n\nlaunch=gsqlite3\r\n  # note\n\n" +
           block("127.0.0.0/8, 192.0.2.1, ::1", "10.1.0.0/16, 192.0.2.1", "192.0.2.1", "192.0.2.1")},
      {"host bits of a network are cleared",
       "allow-axfr-ips=10.1.2.3/8, 2001:DB8::7/32\n",
       {},
       "\n\n" + block("10.0.0.0/8, 2001:db8::/32", "0.0.0.0/0, ::/0", "", "")},
      {"begin marker without end marker: the managed lines after it go, the administrator's stay",
       "launch=gsqlite3\n# --- moor managed begin ---\nprimary=yes\nallow-axfr-ips=10.0.0.5\nlocal-port=5300\n",
       {"192.0.2.1"},
       "launch=gsqlite3\nlocal-port=5300\n\n" +
           block("10.0.0.5, 192.0.2.1", "0.0.0.0/0, 192.0.2.1, ::/0", "192.0.2.1", "192.0.2.1")},
      {"an old block in the middle is rewritten at the end",
       "launch=gsqlite3\n\n" + blockLines("127.0.0.0/8, 192.0.2.7", "0.0.0.0/0, ::/0", "192.0.2.7", "") +
           "\nlocal-port=5300\n",
       {"192.0.2.1"},
       "launch=gsqlite3\n\n\nlocal-port=5300\n\n" +
           block("127.0.0.0/8, 192.0.2.1, 192.0.2.7", "0.0.0.0/0, 192.0.2.1, ::/0", "192.0.2.1, 192.0.2.7",
                 "192.0.2.1")},
      {"a setting written inside the block stays, a marker text that is no marker line is no marker",
       "launch=gsqlite3 # --- moor managed begin ---\n# --- moor managed begin ---\nprimary=yes\nlocal-port=5300\n"
       "# --- moor managed end ---\nlocal-address=127.0.0.1\n",
       {},
       "launch=gsqlite3 # --- moor managed begin ---\nlocal-port=5300\nlocal-address=127.0.0.1\n\n" +
           block("127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "")},
      // The server takes "key = value", "key+=value" and inline comments:
      // left above the block they would be overridden by it and lost.
      {"blanks around '=', '+=' and inline comments are managed lines too",
       "allow-axfr-ips = 10.0.0.5\nallow-axfr-ips += 10.0.0.6 # backup\nalso-notify=192.0.2.1 # nodes\n"
       "launch=gsqlite3 # backend\n",
       {},
       "launch=gsqlite3 # backend\n\n" + block("10.0.0.5, 10.0.0.6", "0.0.0.0/0, ::/0", "192.0.2.1", "")},
      {"'+=' on a key not set adds to its default",
       "allow-axfr-ips+=10.0.0.5\nallow-notify-from+=192.0.2.7\n",
       {},
       "\n\n" + block("10.0.0.5, 127.0.0.0/8, ::1", "0.0.0.0/0, 192.0.2.7, ::/0", "", "")},
      {"address:port items of the notify lists are carried over",
       "also-notify=192.0.2.9:5300, [2001:DB8::1]:053\nforward-notify=192.0.2.8:5301\n",
       {"192.0.2.9"},
       "\n\n" + block("127.0.0.0/8, 192.0.2.9, ::1", "0.0.0.0/0, 192.0.2.9, ::/0",
                      "192.0.2.9, 192.0.2.9:5300, [2001:db8::1]:53", "192.0.2.8:5301, 192.0.2.9")},
      {"items apart by blanks and tabs are items, bracketed IPv6 ones too",
       "allow-axfr-ips=10.0.0.1 10.0.0.2\t[2001:db8::7]\nalso-notify=10.0.0.7\t10.0.0.8\n",
       {},
       "\n\n" + block("10.0.0.1, 10.0.0.2, 2001:db8::7", "0.0.0.0/0, ::/0", "10.0.0.7, 10.0.0.8", "")},
      {"refusals stay in force, a slave gets its own entry inside a refused network",
       "allow-axfr-ips=10.0.0.0/8, !10.0.0.66, ![2001:db8::]/64\nallow-notify-from=!10.9.0.0/16, 0.0.0.0/0\n",
       {"10.9.0.1"},
       "\n\n" + block("!10.0.0.66, !2001:db8::/64, 10.0.0.0/8, 10.9.0.1", "!10.9.0.0/16, 0.0.0.0/0, 10.9.0.1",
                      "10.9.0.1", "10.9.0.1")},
      {"of two entries of one network the later one decides, and only it is written",
       "allow-axfr-ips=10.0.0.5, !10.0.0.5/32, !10.0.0.6, 10.0.0.6\n",
       {},
       "\n\n" + block("!10.0.0.5, 10.0.0.6", "0.0.0.0/0, ::/0", "", "")},
      {"a mapped address stays what it is",
       "allow-axfr-ips=::ffff:127.0.0.2\n",
       {},
       "\n\n" + block("::ffff:127.0.0.2", "0.0.0.0/0, ::/0", "", "")},
      // pdns_server refuses to start on a network in forward-notify.
      {"networks stay out of the notify targets",
       "forward-notify=10.0.0.0/8, 192.0.2.5\nalso-notify=10.2.0.0/16\nallow-notify-from=10.3.0.0/16\n",
       {},
       "\n\n" + block("127.0.0.0/8, ::1", "10.3.0.0/16", "", "192.0.2.5")},
      {"a continued line goes as a whole, a continued comment stays as a whole",
       "allow-axfr-ips=10.0.0.5, \\\n  10.0.0.6\n# old: \\\nallow-axfr-ips=10.9.9.9\nlaunch=gsqlite3\n",
       {},
       "# old: \\\nallow-axfr-ips=10.9.9.9\nlaunch=gsqlite3\n\n" +
           block("10.0.0.5, 10.0.0.6", "0.0.0.0/0, ::/0", "", "")},
      // The server drops a continuation nothing follows; a line after it
      // would bring it to life.
      {"a dangling continuation stays last, and dropped",
       "launch=gsqlite3\nquery-cache-ttl=99\\\n",
       {},
       "launch=gsqlite3\n\n" + block("127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "") + "query-cache-ttl=99\\\n"},
      {"texts that are no addresses are dropped; a '#' without a blank before is no comment",
       "allow-axfr-ips=bogus, 10.0.0.5#x, 10.0.0.6\nprimary=no\nslave=yes\n",
       {"not-an-ip", "2001:0db8:0000::0001"},
       "slave=yes\n\n" + block("10.0.0.6, 2001:db8::1", "0.0.0.0/0, 2001:db8::1, ::/0", "2001:db8::1",
                               "2001:db8::1")},
  };
  for (const auto& c : cases) {
    const std::string after = edited(c.before, c.slaves);
    EXPECT_EQ(after, c.after) << c.name;
    EXPECT_EQ(edited(after, c.slaves), after) << c.name << " (second run)";
  }
}

// The one entry that gives way: a refusal of exactly a slave's address.
TEST(ManagedBlock, ARefusalOfASlavesOwnAddressGivesWayAndIsNamed) {
  const auto edit = pdns::editedConf("allow-axfr-ips=10.0.0.0/8, !10.0.0.66/32, !10.0.1.0/24\n",
                                     {"10.0.0.66", "10.0.1.7"}, pdns::ServerDefaults::builtIn());
  EXPECT_NE(edit.content.find("allow-axfr-ips=!10.0.1.0/24, 10.0.0.0/8, 10.0.0.66, 10.0.1.7\n"), std::string::npos)
      << edit.content;
  EXPECT_EQ(edit.yielded, Lines{"allow-axfr-ips !10.0.0.66"});
}

TEST(ManagedBlock, CanonicalItems) {
  using pdns::ItemKind;
  struct Case {
    const char* text;
    ItemKind kind;
    std::optional<std::string> canonical;
  };
  const std::vector<Case> cases = {
      {"192.0.2.1", ItemKind::addressOrNetwork, "192.0.2.1"},
      {"!10.1.2.3/8", ItemKind::addressOrNetwork, "!10.0.0.0/8"},
      {"![2001:DB8::]/64", ItemKind::addressOrNetwork, "!2001:db8::/64"},
      {"[2001:db8::7]", ItemKind::addressOrNetwork, "2001:db8::7"},
      {"::ffff:192.0.2.1", ItemKind::addressOrNetwork, "::ffff:192.0.2.1"},
      {"!!10.0.0.1", ItemKind::addressOrNetwork, std::nullopt},
      {"::ffff:192.0.2.1", ItemKind::notifyTarget, "::ffff:192.0.2.1"},
      {"10.1.2.3/8", ItemKind::addressOrNetwork, "10.0.0.0/8"},
      {"10.1.2.3/8", ItemKind::notifyTarget, std::nullopt},
      {"192.0.2.9:5300", ItemKind::addressOrNetwork, std::nullopt},
      {"192.0.2.9:05300", ItemKind::notifyTarget, "192.0.2.9:5300"},
      {"[2001:DB8::1]:53", ItemKind::notifyTarget, "[2001:db8::1]:53"},
      {"[::ffff:192.0.2.1]:53", ItemKind::notifyTarget, "[::ffff:192.0.2.1]:53"},
      {"[2001:db8::1]", ItemKind::notifyTarget, "2001:db8::1"},
      {"2001:db8::53", ItemKind::notifyTarget, "2001:db8::53"},
      {"192.0.2.9:0", ItemKind::notifyTarget, std::nullopt},
      {"192.0.2.9:65536", ItemKind::notifyTarget, std::nullopt},
      {"192.0.2.9:", ItemKind::notifyTarget, std::nullopt},
      {"[2001:db8::1]:", ItemKind::notifyTarget, std::nullopt},
      {"host.example:53", ItemKind::notifyTarget, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pdns::canonicalItem(c.text, c.kind), c.canonical) << c.text;
}
