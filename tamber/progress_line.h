/*
 * A save's progress on standard error for the person watching it: one line per table,
 * "Saving TABLE: DONE of TOTAL rows (RATE rows/s)", rewritten in place with a carriage
 * return as rows are written and ended with a line feed when the table is done. Only when
 * standard error is a terminal (platform/console.h): a pipe or a file gets nothing, so logs
 * and scripts never see the carriage returns.
 *
 * ShowSaveProgress hooks the line into the library's saves on the calling thread
 * (persist/save_progress.h) for the life of the object. The line is redrawn at most ten
 * times a second, and always for the first and the last row.
 */
#ifndef KV_TAMBER_PROGRESS_LINE_H
#define KV_TAMBER_PROGRESS_LINE_H

#include <chrono>
#include <string>

// The line's text, without the carriage return.
std::string ProgressText(const char *table, long done, long total, double seconds);

class ShowSaveProgress {
  public:
    ShowSaveProgress();
    ~ShowSaveProgress();
    ShowSaveProgress(const ShowSaveProgress &) = delete;
    ShowSaveProgress &operator=(const ShowSaveProgress &) = delete;

  private:
    static void Report(const char *table, long done, long total, void *context);
    void Draw(const char *table, long done, long total);

    bool active_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
    size_t width_ = 0;  // of the line drawn last, to blank what a shorter one leaves
};

#endif  // KV_TAMBER_PROGRESS_LINE_H
