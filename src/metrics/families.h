#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

// Metric families in the Prometheus text exposition format: a family's HELP
// and TYPE lines, then its samples.
namespace vodarurer::metrics {

// Backslash, double quote and line feed escaped, as a label value must be.
std::string labelValue(std::string_view value);

class Families {
 public:
  void family(std::string_view name, std::string_view type, std::string_view help) {
    text_ += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
  }
  template <class Value>
  void sample(std::string_view name, Value value, std::string_view labels = "") {
    text_ += fmt::format("{}{} {}\n", name, labels, value);
  }
  template <class Value>
  void single(std::string_view name, std::string_view type, std::string_view help, Value value) {
    family(name, type, help);
    sample(name, value);
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace vodarurer::metrics
