#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/error.h"

namespace vodarurer::support {

// A command-line flag set with the conventions administrators know from Go
// programs: one or two leading dashes, "-f=v" or "-f v" for values, booleans
// set by their name alone or by "=true"/"=false", parsing stops at the first
// argument that is not a flag or after "--". Parse errors are written to the
// output followed by the usage, and returned.
class FlagSet {
 public:
  FlagSet(std::string name, std::ostream& out);

  void boolVar(bool* target, const std::string& name, bool defaultValue, const std::string& usage);
  void stringVar(std::string* target, const std::string& name, const std::string& defaultValue,
                 const std::string& usage);
  void intVar(std::int64_t* target, const std::string& name, std::int64_t defaultValue,
              const std::string& usage);
  // A string flag that may be given again: each value is appended.
  void stringsVar(std::vector<std::string>* target, const std::string& name, const std::string& usage);

  // Replaces the default usage printer ("Usage of <name>:" and the defaults).
  void setUsage(std::function<void()> usage) { usage_ = std::move(usage); }

  // An undefined -h or -help prints the usage and returns an error for which
  // isHelpRequested() is true.
  Status parse(const std::vector<std::string>& arguments);
  static bool isHelpRequested(const Error& e);

  const std::vector<std::string>& args() const { return args_; }
  bool wasSet(const std::string& name) const { return actual_.count(name) > 0; }

  // One entry per flag in name order: "  -name type", then the indented usage
  // and " (default v)" when the default is not the zero value.
  void printDefaults() const;

  std::ostream& output() const { return out_; }
  const std::string& name() const { return name_; }

 private:
  enum class Kind { boolean, string, integer };
  struct Flag {
    Kind kind;
    std::string name, usage, defaultText;
    std::function<Status(const std::string&)> set;
  };

  void define(Kind kind, const std::string& name, const std::string& usage, std::string defaultText,
              std::function<Status(const std::string&)> set);
  Error failf(std::string message);
  void usage() const;

  std::string name_;
  std::ostream& out_;
  std::map<std::string, Flag> formal_;
  std::set<std::string> actual_;
  std::vector<std::string> args_;
  std::function<void()> usage_;
};

// Go's boolean spellings: 1 t T TRUE true True, 0 f F FALSE false False.
std::optional<bool> parseGoBool(const std::string& s);

}  // namespace vodarurer::support
