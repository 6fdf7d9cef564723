#pragma once

#include <string>
#include <string_view>

// The metrics file that node exporter's textfile collector reads.
namespace vodarurer::metrics {

class TextfileWriter {
 public:
  explicit TextfileWriter(std::string path) : path_(std::move(path)) {}

  // Replaces the file atomically with mode 0644 (the collector must never
  // see it half written; its temporary name does not end in ".prom"), never
  // through a symbolic link. The daemon goes on when that fails: the first
  // failure is logged, and so is the first success after failures. While
  // the file's folder does not exist nothing is written (said once): the
  // collector's folder may come with a node exporter installed later.
  void write(std::string_view text);

 private:
  std::string path_;
  bool failing_ = false;
  bool waiting_ = false;
};

}  // namespace vodarurer::metrics
