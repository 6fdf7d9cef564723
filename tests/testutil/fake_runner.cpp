/*
 * Records each call, then picks its result: a missing program fails to start, else the exact
 * command line's answer wins over the program's, and that over the general one. The lock covers
 * only the list of calls, so answers must not be changed while another thread runs commands.
 */
#include "testutil/fake_runner.h"

#include <cerrno>

#include "support/files.h"
#include "support/textfmt.h"

namespace vodarurer::testutil {

// The key answers are looked up by: /usr/sbin/rndc with "reconfig" gives "rndc reconfig".
// Arguments are not quoted, so "a b" and "a", "b" give the same line.
std::string FakeRunner::Call::line() const {
  std::string out = support::baseName(program);
  for (const auto& arg : args) out += " " + arg;
  return out;
}

void FakeRunner::answer(const std::string& commandLine, support::CommandResult result) {
  answers_[commandLine] = [result](const Call&) { return result; };
}

void FakeRunner::answer(const std::string& commandLine, Answer answer) { answers_[commandLine] = std::move(answer); }

Result<std::string> FakeRunner::lookPath(const std::string& name) const {
  // Marking a base name missing also hides the program when it is asked for by path.
  const std::string base = support::baseName(name);
  if (missing_.contains(base)) {
    return fail("exec: " + support::quote(name) + ": executable file not found in $PATH");
  }
  return name.find('/') != std::string::npos ? name : "/usr/sbin/" + name;
}

support::CommandResult FakeRunner::run(const std::string& program, const std::vector<std::string>& args,
                                       const support::CommandOptions& options) const {
  Call call{program, args, options};
  {
    std::lock_guard lock(callsLock_.mutex);
    // Recorded before the lookup, so calls of missing programs are listed too.
    calls_.push_back(call);
  }
  if (auto found = lookPath(program); !found) {
    support::CommandResult notStarted;
    notStarted.error = found.error();
    return notStarted;
  }
  auto it = answers_.find(call.line());
  if (it != answers_.end()) return it->second(call);
  if (auto p = programAnswers_.find(support::baseName(program)); p != programAnswers_.end()) return p->second(call);
  return otherwise_ ? *otherwise_ : exited(0);
}

std::vector<std::string> FakeRunner::commandLines() const {
  std::lock_guard lock(callsLock_.mutex);
  std::vector<std::string> lines;
  for (const auto& call : calls_) lines.push_back(call.line());
  return lines;
}

support::CommandResult exited(int status, std::string output) {
  support::CommandResult r;
  r.started = true;
  r.output = std::move(output);
  if (status != 0) r.error = Error("exit status " + std::to_string(status));
  return r;
}

support::CommandResult timedOut(std::string output) {
  support::CommandResult r;
  r.started = true;
  r.timedOut = true;
  r.output = std::move(output);
  r.error = Error("signal: killed", ETIMEDOUT);
  return r;
}

}  // namespace vodarurer::testutil
