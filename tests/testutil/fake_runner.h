#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/runner.h"

namespace vodarurer::testutil {

// A process runner that runs nothing: it records every call and answers
// from a table keyed by the command line ("rndc reconfig": the program's
// base name and the arguments, separated by blanks). Every program is
// installed in /usr/sbin unless marked missing; an unanswered call exits 0
// without output unless told otherwise. Calls may come from several threads
// at once; the answers run outside the runner's lock.
class FakeRunner : public support::ProcessRunner {
 public:
  struct Call {
    std::string program;  // as the caller passed it
    std::vector<std::string> args;
    support::CommandOptions options;
    std::string line() const;  // base name and arguments
  };
  using Answer = std::function<support::CommandResult(const Call&)>;

  void missing(const std::string& name) { missing_.insert(name); }
  void answer(const std::string& commandLine, support::CommandResult result);
  void answer(const std::string& commandLine, Answer answer);
  // The answer to every call of the program (its base name) without one of
  // its own.
  void answerProgram(const std::string& program, Answer answer) { programAnswers_[program] = std::move(answer); }
  // The answer to every call without one of its own (exit 0 unless set).
  void otherwise(support::CommandResult result) { otherwise_ = std::move(result); }

  Result<std::string> lookPath(const std::string& name) const override;
  support::CommandResult run(const std::string& program, const std::vector<std::string>& args,
                             const support::CommandOptions& options) const override;

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<std::string> commandLines() const;

 private:
  std::set<std::string> missing_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, Answer> programAnswers_;
  std::optional<support::CommandResult> otherwise_;
  // Guards calls_; a copied or reset runner gets a lock of its own.
  struct CallsLock {
    std::mutex mutex;
    CallsLock() = default;
    CallsLock(const CallsLock&) {}
    CallsLock& operator=(const CallsLock&) { return *this; }
  };
  mutable CallsLock callsLock_;
  mutable std::vector<Call> calls_;
};

// How a program ended: its exit status (0: success) and its output.
support::CommandResult exited(int status, std::string output = "");
// A program stopped at its deadline.
support::CommandResult timedOut(std::string output = "");

}  // namespace vodarurer::testutil
