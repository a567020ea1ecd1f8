// The progress line on a terminal; see progress_line.h for the contract.
#include "tamber/progress_line.h"

#include <stdio.h>

#include "persist/save_progress.h"
#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

}  // namespace

std::string ProgressText(const char *table, long done, long total, double seconds) {
    std::string text = std::string("Saving ") + table + ": " + std::to_string(done) + " of " +
                       std::to_string(total) + " rows";
    // The first moments give no honest rate.
    if (seconds >= 0.001 && done > 0) {
        text += " (" + std::to_string(static_cast<long long>(double(done) / seconds)) + " rows/s)";
    }
    return text;
}

ShowSaveProgress::ShowSaveProgress() {
    if (!PlatIsTerminal(stderr)) return;
    active_ = true;
    SetSaveProgressHook(&ShowSaveProgress::Report, this);
}

ShowSaveProgress::~ShowSaveProgress() {
    if (active_) SetSaveProgressHook(nullptr, nullptr);
}

void ShowSaveProgress::Report(const char *table, long done, long total, void *context) {
    static_cast<ShowSaveProgress *>(context)->Draw(table, done, total);
}

void ShowSaveProgress::Draw(const char *table, long done, long total) {
    const Clock::time_point now = Clock::now();
    if (done == 0) {
        start_ = now;
        width_ = 0;
    } else if (done < total && now - drawn_ < kRedrawEvery) {
        return;
    }
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = ProgressText(table, done, total, seconds);
    const size_t width = line.size();
    if (width < width_) line.append(width_ - width, ' ');
    width_ = width;
    fprintf(stderr, "\r%s%s", line.c_str(), done == total ? "\n" : "");
    fflush(stderr);
}
