/*
 * The progress of load-xml and save on standard error for the person watching it: one line
 * per file read ("Reading FILE: DONE of TOTAL rows (RATE rows/s)", FILE without its folder)
 * and per table saved ("Saving TABLE: ..."), rewritten in place with a carriage return as
 * rows are done and ended with a line feed when the file or table is done. Only when
 * standard error is a terminal (platform/console.h): a pipe or a file gets nothing, so logs
 * and scripts never see the carriage returns.
 *
 * ShowProgress hooks the line into the library's work on the calling thread
 * (store/row_progress.h) for the life of the object. The line is redrawn at most ten
 * times a second, and always for the first and the last row. Work that stops before its
 * last row (a row that cannot be added) leaves its line where it got to, ended when the
 * object goes, so the error line after it starts on a line of its own.
 */
#ifndef KV_TAMBER_PROGRESS_LINE_H
#define KV_TAMBER_PROGRESS_LINE_H

#include <chrono>
#include <string>

#include "store/row_progress.h"

// The line's text, without the carriage return.
std::string ProgressText(RowProgressStep step, const char *name, long done, long total,
                         double seconds);

class ShowProgress {
  public:
    ShowProgress();
    ~ShowProgress();
    ShowProgress(const ShowProgress &) = delete;
    ShowProgress &operator=(const ShowProgress &) = delete;

  private:
    static void Report(RowProgressStep step, const char *name, long done, long total,
                       void *context);
    void Draw(RowProgressStep step, const char *name, long done, long total);

    bool active_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point drawn_;
    size_t width_ = 0;   // of the line drawn last, to blank what a shorter one leaves
    bool open_ = false;  // a line drawn and not yet ended
};

#endif  // KV_TAMBER_PROGRESS_LINE_H
