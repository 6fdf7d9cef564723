/*
 * Keeps a pretend process table in two places: names_, from which pgrep calls on the runner are
 * answered, and /proc entries in the test's files. add() fills both and end() clears both. The
 * runner's answer holds a pointer to this object, so the table must outlive the commands run on
 * it.
 */
#include "testutil/fake_processes.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace vodarurer::testutil {

namespace {

std::string idList(const std::vector<gid_t>& ids) {
  std::string out;
  for (gid_t id : ids) out += std::to_string(id) + " ";
  return out;
}

std::string namespaceFile(const std::string& name) { return "/proc-test/ns/user/" + name; }

}  // namespace

FakeProcesses::FakeProcesses(FakeRunner& runner) {
  runner.answerProgram("pgrep", [this](const FakeRunner::Call& call) {
    // pgrep -x <name>: the ids, or exit status 1 when none runs.
    if (call.args.size() != 2 || call.args[0] != "-x") return exited(1);
    std::string ids;
    for (const auto& [pid, name] : names_) {
      if (name == call.args[1]) ids += std::to_string(pid) + "\n";
    }
    return ids.empty() ? exited(1) : exited(0, ids);
  });
}

FakeProcesses::FakeProcesses(FakeRunner& runner, MemoryFiles& files) : FakeProcesses(runner) {
  files_ = &files;
  files.files[namespaceFile("here")] = "";
  // Processes in the namespace "here" link to this same file, so comparing link targets finds them
  // in this process's own.
  files.links["/proc/self/ns/user"] = namespaceFile("here");
}

void FakeProcesses::add(const std::string& name, int pid, std::initializer_list<std::string> args,
                        const std::string& cwd, const std::string& root, const FakeProcess& process) {
  ASSERT_NE(files_, nullptr) << "a process is told of in /proc: the table needs the test's files";
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  std::string cmdline;
  // A NUL ends each word, the last included, as in the kernel's cmdline.
  for (const auto& arg : args) cmdline += arg + '\0';
  files_->files[proc + "cmdline"] = cmdline;
  // Uid lists the real, effective, saved and filesystem ids: uid 101 with realUid 0 gives 0 101
  // 101 101.
  files_->files[proc + "status"] =
      fmt::format("Name:\t{0}\nUid:\t{4}\t{1}\t{1}\t{1}\nGid:\t{2}\t{2}\t{2}\t{2}\nGroups:\t{3}\n", name, process.uid,
                  process.gid, idList(process.groups), process.realUid.value_or(process.uid));
  // The start is the 22nd field, after the state and 18 others.
  std::string fields;
  // Fields 4 to 21; the start comes next, 42000 for process 42 unless given.
  for (int i = 0; i < 18; i++) fields += " 0";
  files_->files[proc + "stat"] = fmt::format("{} ({}) S{} {} 0 0\n", pid, name, fields,
                                             process.started ? process.started : std::uint64_t(pid) * 1000);
  const std::string exe = process.exe.empty() ? "/usr/sbin/" + name : process.exe;
  // A program file the test has already written keeps its contents.
  if (!files_->files.contains(exe)) files_->files[exe] = "";
  files_->links[proc + "exe"] = exe;
  files_->files[namespaceFile(process.userNamespace)] = "";
  files_->links[proc + "ns/user"] = namespaceFile(process.userNamespace);
  files_->links[proc + "cwd"] = cwd;
  files_->links[proc + "root"] = root;
  files_->folders.insert(cwd);
  files_->folders.insert(root);
  names_[pid] = name;
}

void FakeProcesses::end(int pid) {
  const std::string proc = "/proc/" + std::to_string(pid) + "/";
  // The final slash in the prefix keeps /proc/123/ when process 12 ends. Program files and folders
  // stay, as other processes may share them.
  std::erase_if(files_->files, [&](const auto& f) { return f.first.starts_with(proc); });
  std::erase_if(files_->links, [&](const auto& l) { return l.first.starts_with(proc); });
  names_.erase(pid);
}

}  // namespace vodarurer::testutil
