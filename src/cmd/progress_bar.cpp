/*
 * Draws one line that overwrites itself: count and reading format the text, draw decides from the
 * clock whether to print it, and clear wipes what is shown. watch hands out callbacks that capture
 * this, so the bar must outlive their use.
 */
#include "cmd/progress_bar.h"

#include <chrono>

#include <fmt/format.h>

namespace vodarurer::cmd {

namespace {

constexpr std::size_t kWidth = 30;
constexpr std::chrono::milliseconds kRedrawEvery{100};
// Back to the start of the line, then erase to its end.
constexpr const char* kWipe = "\r\x1b[K";

}  // namespace

dns::manage::ProgressWatch ProgressBar::watch(const std::string& what) {
  if (!terminal_) return {};
  return {.reading = [this](std::size_t files, std::size_t bytes) { reading(files, bytes); },
          .zones = [this, what](std::size_t done, std::size_t total) { count(what, done, total); }};
}

void ProgressBar::count(const std::string& what, std::size_t done, std::size_t total) {
  if (!terminal_ || total == 0) return;
  // The division rounds down: 300 of 1000 fills 9 of the 30 cells. done must not exceed total,
  // since kWidth - filled is unsigned.
  const std::size_t filled = done * kWidth / total;
  draw(fmt::format("{} [{}{}] {:>{}}/{} zones", what, std::string(filled, '#'), std::string(kWidth - filled, '-'),
                   done, fmt::formatted_size("{}", total), total),
       done == total);
}

void ProgressBar::reading(std::size_t files, std::size_t bytes) {
  if (!terminal_) return;
  draw(fmt::format("reading the configuration: {} files, {:.1f} MiB", files, double(bytes) / (1 << 20)), false);
}

void ProgressBar::clear() {
  if (!shown_) return;
  err_ << kWipe << std::flush;
  shown_ = false;
}

void ProgressBar::draw(const std::string& line, bool now) {
  const auto at = clock_.now();
  // A skipped line leaves drawnAt_ alone, so the wait runs from the last line really drawn.
  if (shown_ && !now && at - drawnAt_ < kRedrawEvery) return;
  err_ << kWipe << line << std::flush;
  shown_ = true;
  drawnAt_ = at;
}

}  // namespace vodarurer::cmd
