/*
 * Rows of text printed as columns for a person to read: the header, a rule of dashes under
 * it, the rows and, when asked for, a "(N rows)" line, on standard output. Columns are padded to
 * their widest cell by display width (util/display_width.h), so text in any script keeps the
 * columns after it in line; the last column is not padded.
 *
 * A cell's line breaks, tabs and other control characters are shown escaped ("\n", "\r",
 * "\t", "\xHH" for the rest), so that one row stays one line and a stored value cannot steer
 * the terminal. A backslash is shown as it is: stored Windows paths stay readable.
 */
#ifndef KV_TAMBER_TEXT_GRID_H
#define KV_TAMBER_TEXT_GRID_H

#include <string>
#include <vector>

// The text as a cell shows it.
std::string GridCellText(const std::string &text);

void PrintGrid(const std::vector<std::string> &header,
               const std::vector<std::vector<std::string>> &rows, bool rowCount = true);

#endif  // KV_TAMBER_TEXT_GRID_H
