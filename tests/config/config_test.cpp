/*
 * Parses short configuration texts and checks the settings and warnings that come out, then loads
 * real files and checks what the daemon requires. Most tests go through Fixture, which hands
 * parseConfig probes with fixed answers, so the defaults do not depend on what the machine has
 * installed. The probe for named.conf also records the engine it was asked about, which shows
 * whether a default was sought at all. A logging::Capture has to exist before the parse whose
 * warnings a test wants to read.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logging/logging.h"
#include "testutil/tempdir.h"

using namespace vodarurer::config;
using vodarurer::testutil::TempDir;

namespace {

// Parses text with the engines' defaults replaced: named.conf is "found" for
// BIND or no engine, pdnsutil at a fixed place, and no node exporter
// directory exists unless a test says so.
struct Fixture {
  // Holds the place of the node exporter directory, which the constructor names but does not
  // create.
  TempDir dir;
  LoadProbes probes;
  std::vector<std::string> namedConfAsked;  // the engine texts the default was asked for
  Fixture() {
    // The lambda keeps a pointer to this Fixture, so a copy's probes would still write to the
    // original's list. Only "" and "bind" get a path; another engine, such as "powerdns", gets an
    // empty one.
    probes.namedConfDefault = [this](std::string_view engine) {
      namedConfAsked.emplace_back(engine);
      return engine.empty() || engine == "bind" ? std::string("/found/named.conf") : std::string();
    };
    probes.pdnsUtilDefault = [] { return std::string("/found/pdnsutil"); };
    probes.metricsDirectory = dir.file("node-exporter");
  }
  // Const, yet namedConfAsked may grow during the call, because the probe writes through the
  // pointer it captured.
  Config parse(const std::string& text) const { return parseConfig(text, probes); }
};

}  // namespace

TEST(ConfigLoad, DefaultsForAnEmptyFile) {
  Fixture f;
  Config c = f.parse("");
  EXPECT_EQ(c.Interval, 60);
  EXPECT_FALSE(c.Daemonize);
  EXPECT_FALSE(c.AllowInsecureCert);
  EXPECT_TRUE(c.PathStrictMode);
  EXPECT_TRUE(c.WatchChanges);
  EXPECT_TRUE(c.CheckPropagation);
  EXPECT_EQ(c.RndcPath, "/usr/sbin/rndc");
  EXPECT_EQ(c.HTTPConnectTimeout, 10);
  EXPECT_EQ(c.HTTPReadTimeout, 30);
  EXPECT_EQ(c.HTTPWriteTimeout, 30);
  // This path and the next come from the Fixture's probes; the values above are fixed defaults.
  EXPECT_EQ(c.PDNSUtilPath, "/found/pdnsutil");
  EXPECT_EQ(c.NamedConfPath, "/found/named.conf");
  EXPECT_TRUE(c.Nameservers.empty());
}

TEST(ConfigLoad, KeysIgnoreCaseAndTheLastLineWins) {
  Fixture f;
  EXPECT_EQ(f.parse("token=first\nTOKEN=second\n").Token, "second");
  // The blanks around key and value go, and so does the carriage return of a CRLF line end.
  EXPECT_EQ(f.parse("Token = spaced \r\n").Token, "spaced");
}

TEST(ConfigLoad, OlderNamesFillInForBlankCurrentNames) {
  Fixture f;
  // A current name that is present but blank counts as not set, so the older one is used; when
  // both have a value, the current one wins whatever the age of the other.
  EXPECT_EQ(f.parse("controller_url=\nSERVER_HOSTNAME=ctrl.example.com\n").Controller, "ctrl.example.com");
  EXPECT_EQ(f.parse("controller_url=new.example\nSERVER_HOSTNAME=old.example\n").Controller, "new.example");
  EXPECT_EQ(f.parse("UPDATE_INTERVAL=45\n").Interval, 45);
  EXPECT_EQ(f.parse("DNS_SERVER_TYPE=pdns\n").DNSServer, "pdns");
  EXPECT_EQ(f.parse("PDNSUTIL_BINARY_PATH=/opt/pdnsutil\n").PDNSUtilPath, "/opt/pdnsutil");
  // nameservers_to_inject replaces the nameservers list rather than adding to it, unless it is
  // blank.
  EXPECT_EQ(f.parse("nameservers=ns1, ns2\nnameservers_to_inject=ns3\n").Nameservers,
            std::vector<std::string>{"ns3"});
  EXPECT_EQ(f.parse("nameservers=ns1, ns2\nnameservers_to_inject=  \n").Nameservers,
            (std::vector<std::string>{"ns1", "ns2"}));
}

// Only "90s" and "maybe" are bad here: a leading plus is part of a number, and "off" and "no" are
// booleans. The warnings name UPDATE_INTERVAL although the text says interval, and show the
// boolean in capitals.
TEST(ConfigLoad, BadNumbersAndBooleansWarnAndUseTheDefault) {
  Fixture f;
  vodarurer::logging::Capture log;
  Config c = f.parse("interval=90s\ndaemonize=maybe\nhttp_read_timeout=+7\npath_strict_mode=off\nwatch_changes=no\n"
                     "check_propagation=no\n");
  EXPECT_EQ(c.Interval, 60);
  EXPECT_FALSE(c.Daemonize);
  EXPECT_EQ(c.HTTPReadTimeout, 7);
  EXPECT_FALSE(c.PathStrictMode);
  EXPECT_FALSE(c.WatchChanges);
  EXPECT_FALSE(c.CheckPropagation);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[config] invalid value for UPDATE_INTERVAL: \"90s\" is not a number — using default 60",
                             "[config] invalid value for DAEMONIZE: \"MAYBE\" is not a boolean — using default false",
                         }));
  // A negative interval passes without a warning, so the one line counted below belongs to the
  // 20-digit number. That one does not fit 64 bits and is treated as no number: the default 60,
  // not the upper limit.
  log.clear();
  EXPECT_EQ(f.parse("interval=-5\n").Interval, -5);
  EXPECT_EQ(f.parse("interval=99999999999999999999\n").Interval, 60);
  EXPECT_EQ(log.lines().size(), 1u);
}

// The limit is 100 * 365 * 86400 = 3153600000 seconds, and the limit itself is still allowed.
// 9300000000 seconds would be 9.3e18 nanoseconds, more than a signed 64-bit count can hold. The
// second case is the largest signed 64-bit number: it can still be read, so it is clamped instead
// of falling back to 60.
TEST(ConfigLoad, AnIntervalTooLongForTheTickerIsClampedWithAWarning) {
  Fixture f;
  vodarurer::logging::Capture log;
  EXPECT_EQ(f.parse("interval=3153600000\n").Interval, 3153600000);  // a century: still representable
  EXPECT_TRUE(log.lines().empty());
  struct Case {
    std::string line, shown;
  } cases[] = {
      {"interval=9300000000\n", "\"9300000000\""},
      {"UPDATE_INTERVAL=+9223372036854775807\n", "\"+9223372036854775807\""},
  };
  for (const auto& c : cases) {
    log.clear();
    EXPECT_EQ(f.parse(c.line).Interval, 3153600000) << c.line;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[config] invalid value for UPDATE_INTERVAL: " + c.shown +
                                                    " is more than 3153600000 seconds — using 3153600000"});
  }
}

// The engine is kept as written; which engine a spelling means is the DNS
// layer's to say.
TEST(ConfigLoad, EngineNames) {
  // Kept as written except for case and outer blanks; even an engine like "knot" passes through
  // without being replaced.
  Fixture f;
  for (auto [in, want] : std::vector<std::pair<std::string, std::string>>{
           {"Named", "named"}, {" Bind9 ", "bind9"}, {"PowerDNS", "powerdns"}, {"Knot", "knot"}, {"", ""}}) {
    EXPECT_EQ(f.parse("dns_server=" + in + "\n").DNSServer, want) << in;
  }
}

TEST(ConfigLoad, Comments) {
  Fixture f;
  // A "#" opens a comment only at the start of a line or after a blank, so "a#b" is a whole token.
  // Double quotes protect both marks and stay in the value. An escaped quote opens nothing, which
  // is why the "//" after it still cuts the line. A block comment may span lines, and what follows
  // its end is read as a setting, giving "three"; one that is never closed is plain text.
  struct Case {
    std::string text, token;
  } cases[] = {
      {"token=a#b\n", "a#b"},
      {"token=abc # note\n", "abc"},
      {"token=abc\t# note\n", "abc"},
      {"# token=abc\n", ""},
      {"token=\"a # b\"\n", "\"a # b\""},
      {"token=abc // note\n", "abc"},
      {"token=\"a//b\"\n", "\"a//b\""},
      {"token=x\\\"y // z\n", "x\\\"y"},
      {"/* token=one\ntoken=two\nstill comment */ token=three\n", "three"},
      {"token=keep /* unterminated\n", "keep /* unterminated"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.parse(c.text).Token, c.token) << c.text;
}

// What remains is the host and, if given, the port: the scheme, user and password, and path are
// cut off.
TEST(ConfigLoad, ControllerAddressForms) {
  Fixture f;
  struct Case {
    std::string value, want;
  } cases[] = {
      {"ctrl.example.com", "ctrl.example.com"},
      {"ctrl.example.com:8443", "ctrl.example.com:8443"},
      {"ctrl.example.com/", "ctrl.example.com"},
      {"ctrl.example.com/panel/api", "ctrl.example.com"},
      {"ctrl.example.com:8443/x", "ctrl.example.com:8443"},
      // A scheme survives the comment rules, and quotes around the address go.
      {"https://admin:pw@ctrl.example.com:8443/x", "ctrl.example.com:8443"},
      {"\"https://ctrl.example.com\"", "ctrl.example.com"},
      {"https://ctrl.example.com # the controller", "ctrl.example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.parse("controller_url=" + c.value + "\n").Controller, c.want) << c.value;
}

TEST(ConfigLoad, OnlyTheControllerAddressKeepsTheSlashesAfterAScheme) {
  Fixture f;
  EXPECT_EQ(f.parse("SERVER_HOSTNAME=https://old.example:8443\n").Controller, "old.example:8443");
  EXPECT_EQ(f.parse(" Controller_URL = https://ctrl.example\n").Controller, "ctrl.example");
  struct Case {
    std::string line;
    std::string Config::*field;
    std::string want;
  } cases[] = {
      {"token=abc://def\n", &Config::Token, "abc:"},
      {"bind_ip=x://192.0.2.1\n", &Config::BindIP, "x:"},
      {"active_view=https://internal\n", &Config::ActiveView, "https:"},
      {"token=\"abc://def\"\n", &Config::Token, "\"abc://def\""},  // quotes still protect
  };
  for (const auto& c : cases) EXPECT_EQ(f.parse(c.line).*c.field, c.want) << c.line;
}

// Pins are "sha256//" and base64, which may hold "//" again; a note after
// a blank and "#" or "//" still goes, as on every other line.
TEST(ConfigLoad, KeyPinsKeepTheirSlashes) {
  Fixture f;
  // The three notes differ in their mark and in whether a blank follows it; the blank before the
  // mark is what separates a note from the slashes inside a pin. The value splits at ";" into
  // three pieces, of which the blank middle one is dropped.
  for (const char* note : {"# the next key", "// the next key", "//the next key"}) {
    const Config cfg =
        f.parse(std::string("controller_pin_sha256 = sha256//ab//cd+ef= ; ;sha256//x/y= ") + note + "\n");
    EXPECT_EQ(cfg.ControllerPins, (std::vector<std::string>{"sha256//ab//cd+ef=", "sha256//x/y="})) << note;
  }
  // A "//" right at the start of the value is a note as well, so no pin is left.
  EXPECT_TRUE(f.parse("controller_pin_sha256=// no pin yet\n").ControllerPins.empty());
  // The special rule for pins must not reach the lines after it: the note behind client_key is
  // still removed, while the single slashes in paths are kept.
  const Config cfg = f.parse(
      "controller_pin_sha256 = sha256//ab//cd+ef= ; ;sha256//x/y= # the next key\n"
      "token_file=/etc/vodarurer/token\nclient_cert=/etc/c.pem\nclient_key=/etc/k.pem // the key\n");
  EXPECT_EQ(cfg.ControllerPins, (std::vector<std::string>{"sha256//ab//cd+ef=", "sha256//x/y="}));
  EXPECT_EQ(cfg.TokenFile, "/etc/vodarurer/token");
  EXPECT_EQ(cfg.ClientCert, "/etc/c.pem");
  EXPECT_EQ(cfg.ClientKey, "/etc/k.pem");
}

TEST(ConfigLoad, CommaListsDropEmptyItems) {
  Fixture f;
  // Split at the commas this gives four pieces, two of them blank. A value of blanks alone gives
  // an empty list, not a list with one empty name.
  EXPECT_EQ(f.parse("exclude_zones= a.example , ,b.example,\n").ExcludeZones,
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_TRUE(f.parse("exclude_zones=  \n").ExcludeZones.empty());
}

TEST(ConfigLoad, NamedConfPathDefaultsAndTheZonesFileKey) {
  Fixture f;
  EXPECT_EQ(f.parse("").NamedConfPath, "/found/named.conf");
  EXPECT_EQ(f.parse("dns_server=PowerDNS\n").NamedConfPath, "");
  // The probe was asked once per parse, with the engine in lower case, and for PowerDNS too; there
  // it is the probe's empty answer that leaves the path empty.
  EXPECT_EQ(f.namedConfAsked, (std::vector<std::string>{"", "powerdns"}));
  f.namedConfAsked.clear();
  EXPECT_EQ(f.parse("dns_server=bind\nnamed_conf_path=/x\n").NamedConfPath, "/x");
  EXPECT_TRUE(f.namedConfAsked.empty()) << "a path that is set needs no default";

  // zones_file has two meanings. Alone it is the path of named.conf; beside a zone_template it is
  // the zone file, and named.conf falls back to its default.
  Config alone = f.parse("zones_file=/srv/named.conf\n");
  EXPECT_EQ(alone.NamedConfPath, "/srv/named.conf");
  EXPECT_EQ(alone.ZoneFile, "");

  Config withTemplate = f.parse("zones_file=/srv/zones.db\nzone_template=$TTL 3600\n");
  EXPECT_EQ(withTemplate.ZoneFile, "/srv/zones.db");
  EXPECT_EQ(withTemplate.NamedConfPath, "/found/named.conf");

  // An explicit zone_file wins, and zones_file is then used for neither setting.
  Config withZoneFile = f.parse("zones_file=/srv/ignored\nzone_file=/srv/z.db\n");
  EXPECT_EQ(withZoneFile.ZoneFile, "/srv/z.db");
  EXPECT_EQ(withZoneFile.NamedConfPath, "/found/named.conf");
}

// The default path is the same whether or not the collector's directory exists. A blank value also
// means the default; turning the file off takes the word "off", in either case of letters.
TEST(ConfigLoad, MetricsFileDefaultsToWhereNodeExporterCollects) {
  Fixture f;
  const std::string inCollector = f.dir.file("node-exporter/vodarurer.prom");
  struct Case {
    bool collectorDir;
    std::string text;
    std::string want;
  } cases[] = {
      {false, "", inCollector},
      {true, "", inCollector},
      {true, "metrics_file=\n", inCollector},
      {true, "METRICS_FILE=Off\n", ""},
      {false, "metrics_file=/srv/m/vodarurer.prom\n", "/srv/m/vodarurer.prom"},
      {true, "metrics_file=/srv/m/vodarurer.prom\n", "/srv/m/vodarurer.prom"},
  };
  for (const Case& c : cases) {
    if (c.collectorDir) std::filesystem::create_directories(f.dir.file("node-exporter"));
    EXPECT_EQ(f.parse(c.text).MetricsFile, c.want) << c.collectorDir << " " << c.text;
    // Clears the directory for the next case, and does nothing where none was made. It would throw
    // if the directory held a file, so parsing must not write one there.
    std::filesystem::remove(f.dir.file("node-exporter"));
  }
}

TEST(ConfigLoad, TheZoneCommandsPlacesAreTakenAsWritten) {
  Fixture f;
  Config c = f.parse("MANAGED_INCLUDE = /etc/named/zones.conf\nzone_dir=/var/named/primary\n");
  EXPECT_EQ(c.ManagedInclude, "/etc/named/zones.conf");
  EXPECT_EQ(c.ZoneDir, "/var/named/primary");
  EXPECT_EQ(f.parse("").ManagedInclude, "");
}

TEST(ConfigLoad, ZoneTemplateEscapes) {
  // In the raw string each \n is a backslash and a letter. The escapes must be read from left to
  // right in one pass: in \\n the doubled backslash becomes one and the n stays a letter, where
  // replacing \n first would make a line break.
  EXPECT_EQ(unescapeTemplate(R"($TTL 3600\n@ IN SOA\tns1 \"x\" \\n \\t)"), "$TTL 3600\n@ IN SOA\tns1 \"x\" \\n \\t");
  Fixture f;
  EXPECT_EQ(f.parse("zone_template=a\\nb\n").ZoneTemplate, "a\nb");
}

TEST(ConfigLoad, AnOverLongLineEndsTheReadingWithWhatCameBefore) {
  Fixture f;
  vodarurer::logging::Capture log;
  // The long line has 1048577 characters, one more than 2^20. Reading stops there, so the
  // controller after it is lost, but the parse still returns the settings it had and logs one
  // line.
  Config c = f.parse("token=kept\ninterval=5\n" + std::string((1 << 20) + 1, 'x') + "\ncontroller_url=lost\n");
  EXPECT_EQ(c.Token, "kept");
  EXPECT_EQ(c.Interval, 5);
  EXPECT_EQ(c.Controller, "");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].starts_with("[config][parse_error] parser=preprocess err="));
}

// Load fails when the file cannot be opened, with the path and the system's reason in the error;
// odd content, as the tests above show, only leads to warnings and defaults.
TEST(ConfigLoad, OnlyAnUnreadableFileFails) {
  TempDir dir;
  auto missing = Load(dir.file("missing.conf"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + dir.file("missing.conf") + ": no such file or directory");
  auto ok = Load(dir.write("ok.conf", "token=t\ncontroller_url=c\n"), {});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Token, "t");
}

// The controller is checked before the token, so with both missing only the controller is named.
// The path serves just to tell the user which file to edit.
TEST(ValidateForDaemon, NamesWhatIsMissing) {
  Config c;
  EXPECT_EQ(c.ValidateForDaemon("/etc/vodarurer.conf").error().message(),
            "CONTROLLER_URL (or SERVER_HOSTNAME) is not set — edit /etc/vodarurer.conf and restart");
  c.Controller = "ctrl";
  EXPECT_EQ(c.ValidateForDaemon("/etc/vodarurer.conf").error().message(),
            "TOKEN is not set — edit /etc/vodarurer.conf and restart");
  c.Token = "t";
  EXPECT_TRUE(c.ValidateForDaemon("x").has_value());
}
