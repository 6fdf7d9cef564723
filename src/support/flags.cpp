/*
 * Parses command-line flags into variables the caller owns. The methods ending in Var register
 * each flag in formal_ with a setter that writes through the caller's pointer, so they must run
 * before parse and their targets must outlive it. parse looks each name up, runs its setter, notes
 * the name in actual_ and leaves the arguments after the flags in args_. Bad input goes through
 * failf, which prints the message and the usage text to the stream before the error is returned.
 */
#include "support/flags.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "support/integer_text.h"
#include "support/textfmt.h"

namespace vodarurer::support {

namespace {

// isHelpRequested recognises a request for help by comparing with this very text, so parse has to
// return it unchanged.
constexpr const char* kHelpRequested = "flag: help requested";

// Integers as Go reads them with base prefixes: 0x, 0o, 0b, a leading 0 for
// octal, and underscores between digits.
Result<std::int64_t> parseGoInt(const std::string& text) {
  std::string s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.erase(0, 1);
  }
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting this bit lowers an ASCII letter, so "0X1F" is read like "0x1F".
    char p = char(s[1] | 0x20);
    if (p == 'x') base = 16, prefixed = true;
    else if (p == 'o') base = 8, prefixed = true;
    else if (p == 'b') base = 2, prefixed = true;
    else base = 8;
    // Only a lettered prefix is cut off. In "017" the leading 0 stays, being harmless as an octal
    // digit, and the value is 15.
    if (prefixed) s.erase(0, 2);
  }
  // An underscore may only stand between two digits, or between the base
  // prefix and a digit.
  std::string digits;
  // The cast is needed because isalnum is undefined for negative char values other than EOF.
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t k = 0; k < s.size(); k++) {
    if (s[k] != '_') {
      digits.push_back(s[k]);
      continue;
    }
    // At the start only a removed prefix can stand before the underscore: "0x_1F" passes, while
    // "_1", "1_" and "1__0" are refused.
    bool before = k == 0 ? prefixed : alnum(s[k - 1]);
    bool after = k + 1 < s.size() && alnum(s[k + 1]);
    if (!before || !after) return fail("parse error");
  }
  auto value = parseDigits(digits, base, neg);
  if (value) return *value;
  return fail(value.error() == IntegerFault::range ? "value out of range" : "parse error");
}

}  // namespace

std::optional<bool> parseGoBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  return std::nullopt;
}

FlagSet::FlagSet(std::string name, std::ostream& out) : name_(std::move(name)), out_(out) {}

void FlagSet::define(Kind kind, const std::string& name, const std::string& usage, std::string defaultText,
                     std::function<Status(const std::string&)> set) {
  // Defining a name again replaces the earlier flag, whose target parse then no longer sets.
  formal_[name] = Flag{kind, name, usage, std::move(defaultText), std::move(set)};
}

void FlagSet::boolVar(bool* target, const std::string& name, bool defaultValue, const std::string& usage) {
  *target = defaultValue;
  define(Kind::boolean, name, usage, defaultValue ? "true" : "false", [target](const std::string& v) -> Status {
    auto b = parseGoBool(v);
    if (!b) return fail("parse error");
    *target = *b;
    return {};
  });
}

void FlagSet::stringVar(std::string* target, const std::string& name, const std::string& defaultValue,
                        const std::string& usage) {
  *target = defaultValue;
  define(Kind::string, name, usage, defaultValue, [target](const std::string& v) -> Status {
    *target = v;
    return {};
  });
}

void FlagSet::intVar(std::int64_t* target, const std::string& name, std::int64_t defaultValue,
                     const std::string& usage) {
  *target = defaultValue;
  define(Kind::integer, name, usage, std::to_string(defaultValue), [target](const std::string& v) -> Status {
    auto n = parseGoInt(v);
    if (!n) return fail(n.error());
    *target = *n;
    return {};
  });
}

void FlagSet::stringsVar(std::vector<std::string>* target, const std::string& name, const std::string& usage) {
  // Each use of the flag appends, so values keep their order on the command line. Whatever the
  // vector already holds stays in front, as no default is written.
  define(Kind::string, name, usage, "", [target](const std::string& v) -> Status {
    target->push_back(v);
    return {};
  });
}

bool FlagSet::isHelpRequested(const Error& e) { return e.message() == kHelpRequested; }

Error FlagSet::failf(std::string message) {
  // Printing comes first because the message is moved into the returned Error at the end.
  out_ << message << "\n";
  usage();
  return Error(std::move(message));
}

void FlagSet::usage() const {
  if (usage_) {
    usage_();
    return;
  }
  if (name_.empty()) out_ << "Usage:\n";
  else out_ << "Usage of " << name_ << ":\n";
  printDefaults();
}

Status FlagSet::parse(const std::vector<std::string>& arguments) {
  std::size_t i = 0;
  while (i < arguments.size()) {
    const std::string& s = arguments[i];
    // The first argument that is not a flag ends the parsing, and a lone "-" counts as one. It
    // stays among the remaining arguments, whereas "--" is skipped.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {  // "--" ends the flags
        i++;
        break;
      }
    }
    std::string name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail(failf("bad flag syntax: " + s));
    i++;
    bool hasValue = false;
    std::string value;
    // The split is at the first equals sign, so "-name=a=b" gives the value "a=b". "-name=" counts
    // as having a value, the empty one.
    if (auto eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    auto it = formal_.find(name);
    if (it == formal_.end()) {
      // Reached only when the caller has not defined the name, so a program's own "h" or "help"
      // flag takes precedence. The usage is printed without an error message before it.
      if (name == "help" || name == "h") {
        usage();
        return fail(kHelpRequested);
      }
      return fail(failf("flag provided but not defined: -" + name));
    }
    Flag& flag = it->second;
    if (flag.kind == Kind::boolean) {
      // A boolean flag never takes the next argument: "-v false" sets it to true and leaves
      // "false" to end the flags. Turning it off needs "-v=false".
      if (!hasValue) value = "true";
      if (auto st = flag.set(value); !st) {
        return fail(failf(fmt::format("invalid boolean value {} for -{}: {}", quote(value), name,
                                      st.error().message())));
      }
    } else {
      if (!hasValue && i < arguments.size()) {
        // The next argument is taken whatever it looks like, so "-n -5" passes "-5" to the setter.
        value = arguments[i++];
        hasValue = true;
      }
      if (!hasValue) return fail(failf("flag needs an argument: -" + name));
      if (auto st = flag.set(value); !st) {
        return fail(failf(fmt::format("invalid value {} for flag -{}: {}", quote(value), name,
                                      st.error().message())));
      }
    }
    // Reached only once the setter has accepted the value. After a failure the flags set earlier
    // keep their new values, and args_ is not touched.
    actual_.insert(name);
  }
  args_.assign(arguments.begin() + std::ptrdiff_t(i), arguments.end());
  return {};
}

void FlagSet::printDefaults() const {
  for (const auto& [name, flag] : formal_) {
    std::string line = "  -" + name;
    std::string usage = flag.usage;
    std::string typeName;
    // A back-quoted word in the usage names the value.
    if (auto open = usage.find('`'); open != std::string::npos) {
      // Only a closed pair of back quotes counts: "read `file` first" gives the value name "file"
      // and the text "read file first". A single back quote is printed as it stands.
      if (auto close = usage.find('`', open + 1); close != std::string::npos) {
        typeName = usage.substr(open + 1, close - open - 1);
        usage = usage.substr(0, open) + typeName + usage.substr(close + 1);
      }
    }
    if (typeName.empty()) {
      if (flag.kind == Kind::string) typeName = "string";
      if (flag.kind == Kind::integer) typeName = "int";
    }
    if (!typeName.empty()) line += " " + typeName;
    // Four characters are just "  -v", a one-letter flag without a value name, whose description
    // fits on the same line after a tab. Anything longer puts it on the next line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      if (c == '\n') line += "\n    \t";
      else line.push_back(c);
    }
    const bool zero = flag.defaultText.empty() || flag.defaultText == "0" || flag.defaultText == "false";
    if (!zero) {
      if (flag.kind == Kind::string) line += " (default " + quote(flag.defaultText) + ")";
      else line += " (default " + flag.defaultText + ")";
    }
    out_ << line << "\n";
  }
}

}  // namespace vodarurer::support
