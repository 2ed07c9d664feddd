/*
 * Draws one self-overwriting progress line on stderr, fed by engine messages or by a byte counter.
 * Send records what a message reports and asks for a throttled draw; after SetDetail a ticker
 * thread forces redraws as well. Drawing and clearing the line both happen under mutex_.
 */
#include "cli/progress_bar.h"

#include <cstdio>
#include <string>

#include "engine/text/size_text.h"

namespace tessaly::cli {

ProgressBar::ProgressBar(bool enabled)
    : enabled_(enabled), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

// Destroying a std::thread that is still joinable ends the program, so the ticker must be joined
// first.
ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::SetDetail(std::function<std::string()> detail) {
  detailText_ = std::move(detail);
  if (!enabled_ || ticker_.joinable()) return;
  ticker_ = std::thread([this] {
    // The wait releases mutex_ while it sleeps, so Send can draw between ticks. It returns true
    // once stopping_ is set, which ends the loop.
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) DrawLocked(true);
  });
}

// The counter is read at each draw, so it must outlive the last one. Restarting the clock keeps
// earlier time out of the estimate.
void ProgressBar::TrackBytes(const std::atomic<uint64_t>* counter, uint64_t total) {
  counter_ = counter;
  total_ = total;
  start_ = std::chrono::steady_clock::now();
}

intptr_t ProgressBar::Send(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
  if (counter_ == nullptr) {
    if (message == WM_TASK_PROGRESS_RANGE && wParam != 0) {
      total_ = *reinterpret_cast<const uint32_t*>(wParam);
      done_ = 0;
    } else if (message == WM_TASK_PROGRESS_POS && wParam != 0) {
      done_ = *reinterpret_cast<const uint32_t*>(wParam);
    } else if (message == WM_TASK_PROGRESS_STEP) {
      ++done_;
    } else if (message == WM_SCAN_PROGRESS && wParam != 0 && lParam != 0) {
      const auto& progress = *reinterpret_cast<const ScanProgress*>(wParam);
      // A 1 here starts a new count with its own total; other values report one more unit done.
      if (*reinterpret_cast<const uint8_t*>(lParam) == 1) {
        total_ = progress.unitCount;
        done_ = 0;
      } else {
        ++done_;
        const uint64_t* c = progress.counters;
        detail_ = "  boot " + std::to_string(c[0]) + " mft " + std::to_string(c[1]) + " fat " + std::to_string(c[2]) +
                  " dir " + std::to_string(c[3]) + " indx " + std::to_string(c[4]) + " exfat " + std::to_string(c[5]);
      }
    }
  }
  Draw(false);
  return 0;
}

void ProgressBar::Draw(bool force) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  DrawLocked(force);
}

void ProgressBar::DrawLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  uint64_t done = counter_ ? counter_->load(std::memory_order_relaxed) : done_;
  const uint64_t total = total_;
  // A count past the total would make the fill wider than the bar and the padding length below
  // negative.
  if (total != 0 && done > total) done = total;
  const double fraction = total ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  const int width = 30;
  const int filled = static_cast<int>(fraction * width);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '-');
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string eta = "--:--:--";
  if (fraction > 0.0 && elapsed > 0.5) {
    // With 10 seconds elapsed at a quarter done, 10 / 0.25 - 10 leaves 30 seconds, shown as
    // 00:00:30.
    const uint64_t left = static_cast<uint64_t>(elapsed / fraction - elapsed);
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(left / 3600),
                  static_cast<unsigned long long>(left / 60 % 60), static_cast<unsigned long long>(left % 60));
    eta = text;
  }
  std::string amount;
  if (counter_) amount = "  " + SizeText(done) + " of " + SizeText(total);
  amount += detail_;
  if (detailText_) amount += detailText_();
  std::fprintf(stderr, "\r[%s] %3d%%%s  remaining %s ", bar.c_str(), static_cast<int>(fraction * 100), amount.c_str(),
               eta.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::Finish() {
  // The lock is released before the join because the ticker needs mutex_ to leave its wait. A
  // second call finds no ticker to join and nothing drawn.
  if (ticker_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    ticker_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", 200, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace tessaly::cli
