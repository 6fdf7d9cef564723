#include "dns/bind/reload.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "logging/logging.h"

namespace bind = vodarurer::dns::bind;
using vodarurer::Error;
using vodarurer::Result;
using vodarurer::support::CommandOptions;
using vodarurer::support::CommandResult;
using Lines = std::vector<std::string>;

namespace {

// Stands in for the system: which programs exist and how each call ends.
class FakeSystem {
 public:
  FakeSystem(std::set<std::string> installed, std::map<std::string, CommandResult> outcomes)
      : installed_(std::move(installed)), outcomes_(std::move(outcomes)) {
    savedLook_ = bind::reloadLookPath;
    savedRun_ = bind::reloadRunCommand;
    bind::reloadLookPath = [this](const std::string& name) -> Result<std::string> {
      if (!installed_.contains(name)) return vodarurer::fail("not found");
      return "/usr/sbin/" + name;
    };
    bind::reloadRunCommand = [this](const std::string& program, const std::vector<std::string>& args,
                                    const CommandOptions& options) {
      std::string call = program;
      for (const auto& a : args) call += " " + a;
      calls.push_back(call);
      deadlines.push_back(options.deadline);
      auto it = outcomes_.find(call);
      return it == outcomes_.end() ? CommandResult{} : it->second;
    };
  }
  ~FakeSystem() {
    bind::reloadLookPath = savedLook_;
    bind::reloadRunCommand = savedRun_;
  }

  Lines calls;
  std::vector<std::chrono::milliseconds> deadlines;

 private:
  std::set<std::string> installed_;
  std::map<std::string, CommandResult> outcomes_;
  decltype(bind::reloadLookPath) savedLook_;
  decltype(bind::reloadRunCommand) savedRun_;
};

CommandResult failed(std::string output) {
  CommandResult r;
  r.started = true;
  r.output = std::move(output);
  r.error = Error("exit status 1");
  return r;
}

}  // namespace

TEST(ReloadBind, FirstWorkingMethodWins) {
  CommandResult ok;
  ok.output = "server reload successful\n";
  FakeSystem sys({"rndc", "systemctl"}, {{"/usr/sbin/rndc reconfig", ok}});
  vodarurer::logging::Capture log;
  EXPECT_TRUE(bind::reloadBind());
  EXPECT_EQ(sys.calls, Lines{"/usr/sbin/rndc reconfig"});
  EXPECT_EQ(sys.deadlines.at(0), bind::kReloadDeadline);
  EXPECT_EQ(log.lines(), (Lines{"[bind][reload] [rndc reconfig] succeeded",
                                "[bind][reload] output: server reload successful"}));
}

TEST(ReloadBind, FallsBackInOrder) {
  CommandResult hung = failed("");
  hung.timedOut = true;
  FakeSystem sys({"rndc", "systemctl"}, {{"/usr/sbin/rndc reconfig", failed("rndc: connect failed\n")},
                                         {"/usr/sbin/rndc reload", hung},
                                         {"/usr/sbin/systemctl reload named", failed("Unit named.service not found.")},
                                         {"/usr/sbin/systemctl reload bind9", CommandResult{}}});
  vodarurer::logging::Capture log;
  EXPECT_TRUE(bind::reloadBind());
  EXPECT_EQ(sys.calls, (Lines{"/usr/sbin/rndc reconfig", "/usr/sbin/rndc reload", "/usr/sbin/systemctl reload named",
                              "/usr/sbin/systemctl reload bind9"}));
  EXPECT_EQ(log.lines(), (Lines{"[bind][reload] [rndc reconfig] failed: exit status 1 (output: rndc: connect failed\n)",
                                "[bind][reload] [rndc reload] failed: timed out after 1m0s (output: )",
                                "[bind][reload] [systemctl reload named] failed: exit status 1 (output: Unit "
                                "named.service not found.)",
                                "[bind][reload] [systemctl reload bind9] succeeded"}));
}

TEST(ReloadBind, NothingInstalled) {
  FakeSystem sys({}, {});
  vodarurer::logging::Capture log;
  EXPECT_FALSE(bind::reloadBind());
  EXPECT_TRUE(sys.calls.empty());
  EXPECT_EQ(log.lines(), Lines{"[bind][reload] all reload methods failed; manual reload may be required"});
}
