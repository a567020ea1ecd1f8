// The progress line on a terminal; see progress_line.h for the contract.
#include "tamber/progress_line.h"

#include <stdio.h>

#include <string_view>

#include "platform/console.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// A file by its last part: the whole path could wrap the line, and a wrapped line is not
// rewritten in place.
std::string_view ShortName(RowProgressStep step, std::string_view name) {
    // Only a read's name is a path to shorten; a save's name is a table name and is shown whole.
    if (step != ROW_PROGRESS_READ) return name;
    const size_t last = name.find_last_of("/\\");
    // Both separators are tried: "data/in/a.xml" and "data\in\a.xml" both show as "a.xml"; a name
    // with neither is kept as is.
    return last != std::string_view::npos ? name.substr(last + 1) : name;
}

}  // namespace

std::string ProgressText(RowProgressStep step, const char *name, long done, long total,
                         double seconds) {
    std::string text = std::string(step == ROW_PROGRESS_READ ? "Reading " : "Saving ") +
                       std::string(ShortName(step, name)) + ": " + std::to_string(done) + " of " +
                       std::to_string(total) + " rows";
    // The first moments give no honest rate.
    if (seconds >= 0.001 && done > 0) {
        // The rate is cut toward zero: 1500 rows in 0.75 s gives 2000 rows/s.
        text += " (" + std::to_string(static_cast<long long>(double(done) / seconds)) + " rows/s)";
    }
    return text;
}

ShowProgress::ShowProgress() {
    // When standard error is no terminal, nothing is hooked and active_ stays false, so the
    // destructor does nothing either.
    if (!PlatIsTerminal(stderr)) return;
    active_ = true;
    // The object's own address is the hook's context; copying is deleted so that address stays the
    // one object drawing.
    SetRowProgressHook(&ShowProgress::Report, this);
}

ShowProgress::~ShowProgress() {
    if (!active_) return;
    // Unhooked before the object goes, so the library is not left calling Report with a dead
    // context.
    SetRowProgressHook(nullptr, nullptr);
    // Ends a line left open by work that stopped before its last row.
    if (open_) fputs("\n", stderr);
}

void ShowProgress::Report(RowProgressStep step, const char *name, long done, long total,
                          void *context) {
    // A static function bridges the hook's plain function pointer and void context to the object's
    // Draw.
    static_cast<ShowProgress *>(context)->Draw(step, name, done, total);
}

void ShowProgress::Draw(RowProgressStep step, const char *name, long done, long total) {
    const Clock::time_point now = Clock::now();
    // done of 0 starts a new file or table: the clock restarts and the old width is forgotten, so
    // the new line is not padded to the previous one's length.
    if (done == 0) {
        start_ = now;
        width_ = 0;
    } else if (done < total && now - drawn_ < kRedrawEvery) {
        return;
    }
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = ProgressText(step, name, done, total, seconds);
    const size_t width = line.size();
    // Blanks cover what a longer earlier line left: after "... 100 of 200 rows (950 rows/s)" a
    // shorter line is padded to the same width.
    if (width < width_) line.append(width_ - width, ' ');
    // The unpadded width is kept, so padding is only as long as the text it has to hide.
    width_ = width;
    open_ = done < total;
    // The carriage return rewrites the line from its start; the last row adds the line feed that
    // ends it.
    fprintf(stderr, "\r%s%s", line.c_str(), open_ ? "" : "\n");
    fflush(stderr);
}
