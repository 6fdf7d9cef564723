/*
 * Gives configuration texts and slave lists to editedConf and compares what comes back with texts
 * written out by hand. Most expectations go through edited, which keeps just the new content, and
 * are built by block, so a change in the block's layout has to be made in blockLines too. The
 * table of edits runs each edit again on its own result, which must then stay the same. Two
 * further tests look at what the edit reports beside the text: refusals that gave way, switches
 * turned on, and lists that included files widen. The last test leaves the edit aside and reads
 * single notify targets.
 */
#include "dns/powerdns/managed_block.h"

#include <gtest/gtest.h>

#include "dns/powerdns/access_list.h"

namespace pdns = vodarurer::dns::powerdns;
using Lines = std::vector<std::string>;

namespace {

// The block as the server should end up reading it, from its lists written
// out by hand; `notOnlyNotify` for a server that was a primary already.
std::string blockLines(const std::string& slaves, const std::string& transfer, const std::string& sources,
                       const std::string& targets, const std::string& forwarded, bool wasPrimary = false) {
  // The order of these lines is part of the expectation, since the result is compared as one text.
  // A server that was no primary gets the empty only-notify line as well, which keeps the zones'
  // name servers from getting NOTIFY once primary=yes is in force. For one that was a primary
  // already the line is missing, and its own only-notify setting stands.
  return "# --- moor managed begin ---\n"
         "# moor:slaves=" + slaves + "\n"
         "# moor: the settings above stay in force with the slaves added; change those, not this block\n"
         "primary=yes\n"
         "disable-axfr=no\n"
         "allow-axfr-ips=" + transfer + "\n"
         "allow-notify-from=" + sources + "\n"
         "also-notify=" + targets + "\n"
         "forward-notify=" + forwarded + "\n"
         "allow-unsigned-notify=yes\n" +
         (wasPrimary ? "" : "only-notify=\n") +
         "# --- moor managed end ---\n";
}

// How every edited file ends: the block and an empty line.
std::string block(const std::string& slaves, const std::string& transfer, const std::string& sources,
                  const std::string& targets, const std::string& forwarded, bool wasPrimary = false) {
  return blockLines(slaves, transfer, sources, targets, forwarded, wasPrimary) + "\n";
}

pdns::ConfEdit editOf(std::string_view before, const Lines& slaves, const pdns::SettingsReader& read = {}) {
  return pdns::editedConf(before, vodarurer::dns::SlaveList(slaves), pdns::ServerDefaults::builtIn(), read);
}

std::string edited(std::string_view before, const Lines& slaves) { return editOf(before, slaves).content; }

}  // namespace

// The administrator's lines stay as written; the block after them repeats
// them with the slaves. A slave the controller drops goes from the block,
// so that the file is what one edit for the last list makes, however many
// lists came before.
TEST(ManagedBlock, TheBlockFollowsTheAdministratorsLinesAndTheSlavesOfTheDay) {
  const std::string before = "launch=gsqlite3\nallow-axfr-ips=10.0.0.5\nlocal-port=53\n";
  const std::string after = edited(before, {"192.0.2.2", " 192.0.2.1 "});
  EXPECT_EQ(after, before + "\n" +
                       block("192.0.2.1, 192.0.2.2", "10.0.0.5, 192.0.2.1, 192.0.2.2",
                             "0.0.0.0/0, ::/0, 192.0.2.1, 192.0.2.2", "192.0.2.1, 192.0.2.2", "192.0.2.1, 192.0.2.2"));
  // The same slaves in another order must change nothing, otherwise each run would rewrite the
  // file.
  EXPECT_EQ(edited(after, {"192.0.2.1", "192.0.2.2"}), after);
  EXPECT_EQ(edited(after, {"192.0.2.1"}), edited(before, {"192.0.2.1"}));

  std::string file = before;
  for (int list = 0; list < 50; list++) {
    Lines slaves;
    // Each list starts five further on than the one before and holds twenty, so neighbours share
    // fifteen: the first runs from .0 to .19, the second from .5 to .24. Some slaves therefore
    // stay, some go and some are new in each round.
    for (int i = 0; i < 20; i++) slaves.push_back("198.51.100." + std::to_string(list * 5 + i));
    file = edited(file, slaves);
  }
  // The last round has list = 49 and so starts at 49 * 5 = 245 and ends at 264. Anything left over
  // from the 49 rounds before it would show up as a difference here.
  EXPECT_EQ(file, edited(before, {"198.51.100.245", "198.51.100.246", "198.51.100.247", "198.51.100.248",
                                  "198.51.100.249", "198.51.100.250", "198.51.100.251", "198.51.100.252",
                                  "198.51.100.253", "198.51.100.254", "198.51.100.255", "198.51.100.256",
                                  "198.51.100.257", "198.51.100.258", "198.51.100.259", "198.51.100.260",
                                  "198.51.100.261", "198.51.100.262", "198.51.100.263", "198.51.100.264"}));
}

TEST(ManagedBlock, EditsByteForByte) {
  struct Case {
    const char* name;
    std::string before;
    Lines slaves;
    // The whole file and not just the block, so a change to any byte of the administrator's lines
    // fails the case.
    std::string after;
  };
  const std::string primary = "primary=yes\n";
  const std::vector<Case> cases = {
      {"empty slave list still writes the block, with the defaults of keys not set",
       "launch=gsqlite3\n",
       {},
       "launch=gsqlite3\n\n" + block("", "127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "")},
      {"comments, blank lines and carriage returns stay where they are",
       "# allow-axfr-ips=10.9.9.9\n\nlaunch=gsqlite3\r\n  # note\nallow-notify-from=10.1.0.0/16\n\n\n",
       {"192.0.2.1"},
       "# allow-axfr-ips=10.9.9.9\n\nlaunch=gsqlite3\r\n  # note\nallow-notify-from=10.1.0.0/16\n\n" +
           block("192.0.2.1", "127.0.0.0/8, ::1, 192.0.2.1", "10.1.0.0/16, 192.0.2.1", "192.0.2.1", "192.0.2.1")},
      {"items as the server takes them are written as they were",
       "allow-axfr-ips=10.1.2.3/8, 2001:DB8::7/32, [2001:db8::9]\n",
       {},
       "allow-axfr-ips=10.1.2.3/8, 2001:DB8::7/32, [2001:db8::9]\n\n" +
           block("", "10.1.2.3/8, 2001:DB8::7/32, [2001:db8::9]", "0.0.0.0/0, ::/0", "", "")},
      // PowerDNS reads these as 127.0.78.8:5300, 127.0.78.8 and
      // 192.0.2.9:53: the slaves they reach on port 53 get no second entry.
      {"notify targets in every form the server takes stay, byte for byte",
       primary + "also-notify=127.0.19976:5300, 0177.0.78.8, 192.0.2.9:0, [2001:DB8::1]:053, ::ffff:192.0.2.7\n"
                 "forward-notify=192.0.2.8:5301\n",
       {"127.0.78.8", "192.0.2.9", "192.0.2.7", "2001:db8::1"},
       primary + "also-notify=127.0.19976:5300, 0177.0.78.8, 192.0.2.9:0, [2001:DB8::1]:053, ::ffff:192.0.2.7\n"
                 "forward-notify=192.0.2.8:5301\n\n" +
           block("127.0.78.8, 192.0.2.7, 192.0.2.9, 2001:db8::1",
                 "127.0.0.0/8, ::1, 127.0.78.8, 192.0.2.7, 192.0.2.9, 2001:db8::1",
                 "0.0.0.0/0, ::/0, 127.0.78.8, 192.0.2.7, 192.0.2.9, 2001:db8::1",
                 "127.0.19976:5300, 0177.0.78.8, 192.0.2.9:0, [2001:DB8::1]:053, ::ffff:192.0.2.7",
                 "192.0.2.8:5301, 127.0.78.8, 192.0.2.7, 192.0.2.9, 2001:db8::1", true)},
      {"an earlier version's block without its end marker: its lines are the file's own",
       "launch=gsqlite3\n# --- moor managed begin ---\nprimary=yes\nallow-axfr-ips=10.0.0.5\nlocal-port=5300\n",
       {"192.0.2.1"},
       "launch=gsqlite3\nprimary=yes\nallow-axfr-ips=10.0.0.5\nlocal-port=5300\n\n" +
           block("192.0.2.1", "10.0.0.5, 192.0.2.1", "0.0.0.0/0, ::/0, 192.0.2.1", "192.0.2.1", "192.0.2.1",
                 true)},
      {"a block of ours in the middle is written afresh at the end",
       "launch=gsqlite3\n\n" +
           blockLines("192.0.2.7", "127.0.0.0/8, 192.0.2.7", "0.0.0.0/0, ::/0", "192.0.2.7", "192.0.2.7") +
           "\nlocal-port=5300\n",
       {"192.0.2.1"},
       "launch=gsqlite3\n\n\nlocal-port=5300\n\n" +
           block("192.0.2.1", "127.0.0.0/8, ::1, 192.0.2.1", "0.0.0.0/0, ::/0, 192.0.2.1", "192.0.2.1",
                 "192.0.2.1")},
      {"a setting of another key written inside the block stays; a marker text that is no marker line is none",
       "launch=gsqlite3 # --- moor managed begin ---\n# --- moor managed begin ---\n# moor:slaves=\n"
       "primary=yes\nlocal-port=5300\n# --- moor managed end ---\nlocal-address=127.0.0.1\n",
       {},
       "launch=gsqlite3 # --- moor managed begin ---\nlocal-port=5300\nlocal-address=127.0.0.1\n\n" +
           block("", "127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "")},
      {"blanks around '=', '+=' and inline comments: the block holds what the server made of them",
       "allow-axfr-ips = 10.0.0.5\nallow-axfr-ips += 10.0.0.6 # backup\n" + primary +
           "also-notify=192.0.2.1 # nodes\nlaunch=gsqlite3 # backend\n",
       {},
       "allow-axfr-ips = 10.0.0.5\nallow-axfr-ips += 10.0.0.6 # backup\n" + primary +
           "also-notify=192.0.2.1 # nodes\nlaunch=gsqlite3 # backend\n\n" +
           block("", "10.0.0.5, 10.0.0.6", "0.0.0.0/0, ::/0", "192.0.2.1", "", true)},
      {"'+=' on a key not set adds to its default",
       "allow-axfr-ips+=10.0.0.5\nallow-notify-from+=192.0.2.7\n",
       {},
       "allow-axfr-ips+=10.0.0.5\nallow-notify-from+=192.0.2.7\n\n" +
           block("", "127.0.0.0/8, ::1, 10.0.0.5", "0.0.0.0/0, ::/0, 192.0.2.7", "", "")},
      {"items apart by blanks and tabs are items",
       "allow-axfr-ips=10.0.0.1 10.0.0.2\t[2001:db8::7]\n" + primary + "also-notify=10.0.0.7\t10.0.0.8\n",
       {},
       "allow-axfr-ips=10.0.0.1 10.0.0.2\t[2001:db8::7]\n" + primary + "also-notify=10.0.0.7\t10.0.0.8\n\n" +
           block("", "10.0.0.1, 10.0.0.2, [2001:db8::7]", "0.0.0.0/0, ::/0", "10.0.0.7, 10.0.0.8", "", true)},
      {"refusals stay in force, a slave gets its own entry inside a refused network",
       "allow-axfr-ips=10.0.0.0/8, !10.0.0.66, ![2001:db8::]/64\nallow-notify-from=!10.9.0.0/16, 0.0.0.0/0\n",
       {"10.9.0.1"},
       "allow-axfr-ips=10.0.0.0/8, !10.0.0.66, ![2001:db8::]/64\nallow-notify-from=!10.9.0.0/16, 0.0.0.0/0\n\n" +
           block("10.9.0.1", "10.0.0.0/8, !10.0.0.66, ![2001:db8::]/64, 10.9.0.1", "!10.9.0.0/16, 0.0.0.0/0, 10.9.0.1",
                 "10.9.0.1", "10.9.0.1")},
      {"a slave whose own entry allows it already gets no other",
       "allow-axfr-ips=!10.0.0.5, 10.0.0.5\n",
       {"10.0.0.5"},
       "allow-axfr-ips=!10.0.0.5, 10.0.0.5\n\n" +
           block("10.0.0.5", "!10.0.0.5, 10.0.0.5", "0.0.0.0/0, ::/0, 10.0.0.5", "10.0.0.5", "10.0.0.5")},
      // pdns_server refuses to start on these.
      {"items the server refuses stay out of the block",
       "forward-notify=10.0.0.0/8, 192.0.2.5\n" + primary +
           "also-notify=10.2.0.0/16, 192.0.2.9:53x\nallow-axfr-ips=bogus, 10.0.0.5#x, 10.0.0.6\n",
       {},
       "forward-notify=10.0.0.0/8, 192.0.2.5\n" + primary +
           "also-notify=10.2.0.0/16, 192.0.2.9:53x\nallow-axfr-ips=bogus, 10.0.0.5#x, 10.0.0.6\n\n" +
           block("", "10.0.0.6", "0.0.0.0/0, ::/0", "", "192.0.2.5", true)},
      {"a continued line and a continued comment stay as they are",
       "allow-axfr-ips=10.0.0.5, \\\n  10.0.0.6\n# old: \\\nallow-axfr-ips=10.9.9.9\nlaunch=gsqlite3\n",
       {},
       "allow-axfr-ips=10.0.0.5, \\\n  10.0.0.6\n# old: \\\nallow-axfr-ips=10.9.9.9\nlaunch=gsqlite3\n\n" +
           block("", "10.0.0.5, 10.0.0.6", "0.0.0.0/0, ::/0", "", "")},
      // The server drops a continuation nothing follows; a line after it
      // would bring it to life.
      {"a dangling continuation stays last, and dropped",
       "launch=gsqlite3\nquery-cache-ttl=99\\\n",
       {},
       "launch=gsqlite3\n\n" + block("", "127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "", "") + "query-cache-ttl=99\\\n"},
      {"texts that are no addresses serve no slave",
       "slave=yes\n",
       {"not-an-ip", "2001:0db8:0000::0001"},
       "slave=yes\n\n" + block("2001:db8::1", "127.0.0.0/8, ::1, 2001:db8::1", "0.0.0.0/0, ::/0, 2001:db8::1",
                               "2001:db8::1", "2001:db8::1")},
      // Switched off, nothing reached anyone: switched on, the slaves alone.
      {"transfers switched off: the block lets the slaves alone transfer",
       "disable-axfr=yes\nallow-axfr-ips=10.0.0.0/8\n" + primary + "also-notify=10.0.0.7\n",
       {"192.0.2.1"},
       "disable-axfr=yes\nallow-axfr-ips=10.0.0.0/8\n" + primary + "also-notify=10.0.0.7\n\n" +
           block("192.0.2.1", "192.0.2.1", "0.0.0.0/0, ::/0, 192.0.2.1", "10.0.0.7, 192.0.2.1", "192.0.2.1", true)},
      {"no primary: the block notifies the slaves alone, and none of the zones' name servers",
       "primary=no\nalso-notify=10.0.0.7\nonly-notify=10.0.0.0/8\n",
       {"192.0.2.1"},
       "primary=no\nalso-notify=10.0.0.7\nonly-notify=10.0.0.0/8\n\n" +
           block("192.0.2.1", "127.0.0.0/8, ::1, 192.0.2.1", "0.0.0.0/0, ::/0, 192.0.2.1", "192.0.2.1",
                 "192.0.2.1")},
      {"the older name master=yes makes a primary too",
       "master=yes\nalso-notify=10.0.0.7\n",
       {},
       "master=yes\nalso-notify=10.0.0.7\n\n" + block("", "127.0.0.0/8, ::1", "0.0.0.0/0, ::/0", "10.0.0.7", "", true)},
  };
  // EXPECT and not ASSERT, so that one failing case does not hide the ones after it; the name
  // tells them apart.
  for (const auto& c : cases) {
    const std::string after = edited(c.before, c.slaves);
    EXPECT_EQ(after, c.after) << c.name;
    // The second run meets a file that already has a block. It must neither add the slaves twice
    // nor apply a '+=' on top of the block's lists, and a dangling continuation must still come
    // after the block.
    EXPECT_EQ(edited(after, c.slaves), after) << c.name << " (second run)";
  }
}

// The one entry that gives way: a refusal of exactly a slave's address,
// outweighed by the slave's entry after it.
TEST(ManagedBlock, ARefusalOfASlavesOwnAddressGivesWayAndIsNamed) {
  const auto edit = editOf("allow-axfr-ips=10.0.0.0/8, !10.0.0.66/32, !10.0.1.0/24\n", {"10.0.0.66", "10.0.1.7"});
  // Both refusals stay in the line as written. The newline at the end of the searched text makes
  // sure that nothing follows the two slaves.
  EXPECT_NE(edit.content.find("allow-axfr-ips=10.0.0.0/8, !10.0.0.66/32, !10.0.1.0/24, 10.0.0.66, 10.0.1.7\n"),
            std::string::npos)
      << edit.content;
  // Just the refusal of the single address is reported, with its key and without the /32. The
  // refused network is not in the list, although a slave inside it now has an entry.
  EXPECT_EQ(edit.yielded, Lines{"allow-axfr-ips !10.0.0.66"});
}

// What the edit switches on, judged with the include-dir files read after
// the block, and what those files then let through.
TEST(ManagedBlock, SwitchesTurnedOnAndWhatIncludedFilesThenWiden) {
  const std::string included = "/etc/powerdns/pdns.d/x.conf";
  // Makes a reader that answers as if a file with this text were read after the edited
  // configuration. The edit can then be judged by the settings in force at the end and not by the
  // block alone.
  auto withIncluded = [&](const std::string& text) -> pdns::SettingsReader {
    // Captured by copy, so the reader does not depend on how long the argument of withIncluded
    // lives.
    return [=](std::string_view conf) {
      // The text goes behind the configuration because a later setting of a key replaces an
      // earlier one. This is how disable-axfr=yes in an included file undoes the block's
      // disable-axfr=no.
      pdns::EffectiveSettings settings = pdns::settingsOf(std::string(conf) + text, pdns::ServerDefaults::builtIn());
      // settingsOf gets one joined text and cannot tell which part came from the included file.
      // The loop therefore records the file for each key the text sets; lines without a setting
      // are passed over.
      for (const auto& line : pdns::logicalLines(pdns::splitLines(text))) {
        if (line.setting) settings.includedSetter[line.setting->key] = included;
      }
      return settings;
    };
  };
  struct Case {
    const char* name;
    std::string conf, includedText;
    // True when the edit itself turned the thing on. A switch that was on before, or that an
    // included file holds off after the block, gives false.
    bool transfers, notifies;
    Lines widened;
  };
  const std::vector<Case> cases = {
      {"nothing was off", "primary=yes\n", "", false, false, {}},
      {"both were off", "disable-axfr=yes\n", "", true, true, {}},
      {"an included file keeps transfers off: nothing is switched on there", "primary=yes\n",
       "disable-axfr=yes\nallow-axfr-ips=10.0.0.0/8\n", false, false, {}},
      {"an included file turned transfers off is not the block's to turn on either", "", "disable-axfr=yes\n", false,
       true, {}},
      {"an included file's lists take effect with the switches",
       "disable-axfr=yes\n",
       "allow-axfr-ips=10.0.0.0/8\nalso-notify=10.0.0.7\nonly-notify=0.0.0.0/0\n",
       true,
       true,
       {"include-dir file " + included + " sets allow-axfr-ips after the managed block, and the server then holds "
            "allow-axfr-ips=10.0.0.0/8: with transfers switched on, the hosts it allows may transfer",
        "include-dir file " + included + " sets also-notify after the managed block, and the server then holds "
            "also-notify=10.0.0.7: with the server made a primary, its targets get NOTIFY",
        "include-dir file " + included + " sets only-notify after the managed block, and the server then holds "
            "only-notify=0.0.0.0/0: with the server made a primary, the zones' name servers it admits get NOTIFY"}},
  };
  for (const auto& c : cases) {
    const auto edit = editOf(c.conf, {"192.0.2.1"}, withIncluded(c.includedText));
    EXPECT_EQ(edit.switchedOn.transfers, c.transfers) << c.name;
    EXPECT_EQ(edit.switchedOn.notifies, c.notifies) << c.name;
    // The messages are compared in order as well: allow-axfr-ips, also-notify, only-notify.
    EXPECT_EQ(edit.widened, c.widened) << c.name;
  }
}

TEST(NotifyTargets, ReadAsTheServerReadsThem) {
  struct Case {
    const char* text;
    // An accepted target can still have no address here: fe80::1%1 is valid for the server, but
    // its scope has no place in a plain address.
    std::optional<std::string> address;  // where NOTIFY goes, when anywhere the program can name
    int port = 53;
    // For a refused text this is the one field compared; its address and port are placeholders.
    bool accepted = true;
  };
  const std::vector<Case> cases = {
      {"192.0.2.1", "192.0.2.1"},
      {"127.0.19976:5300", "127.0.78.8", 5300},
      {"0177.0.78.8", "127.0.78.8"},
      {"127.1", "127.0.0.1"},
      {"0x7f.1:53", "127.0.0.1"},
      {"192.0.2.9:0", "192.0.2.9"},
      {"192.0.2.9:+53", "192.0.2.9"},
      {"192.0.2.9:05300", "192.0.2.9", 5300},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"[::ffff:192.0.2.1]:53", "192.0.2.1"},
      {"[2001:DB8::1]:053", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"[2001:db8::1]:053x", "2001:db8::1"},
      {"[2001:db8::1]:0", "2001:db8::1"},
      {"2001:db8::53", "2001:db8::53"},
      {"fe80::1%1", std::nullopt},
      {"fe80::1%4294967295", std::nullopt},
      {"fe80::1%4294967296", std::nullopt, 53, false},
      {"fe80::1%", std::nullopt, 53, false},
      {"192.0.2.1%1", std::nullopt, 53, false},
      {"fe80::1%no-such-interface-here", std::nullopt, 53, false},
      {"192.0.2.9:65536", std::nullopt, 53, false},
      {"192.0.2.9:53x", std::nullopt, 53, false},
      {"192.0.2.9:", std::nullopt, 53, false},
      {"[2001:db8::1]:", std::nullopt, 53, false},
      {"[2001:db8::1]x", std::nullopt, 53, false},
      {"10.1.2.3/8", std::nullopt, 53, false},
      {"host.example:53", std::nullopt, 53, false},
  };
  for (const auto& c : cases) {
    auto target = pdns::notifyTarget(c.text);
    // ASSERT, because the lines below read the target and need it to be there exactly when the
    // case says so.
    ASSERT_EQ(bool(target), c.accepted) << c.text;
    if (!target) continue;
    EXPECT_EQ(target->address ? std::optional(target->address->str()) : std::nullopt, c.address) << c.text;
    EXPECT_EQ(target->port, c.port) << c.text;
  }
}
