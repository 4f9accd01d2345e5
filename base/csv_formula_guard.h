#pragma once
// A CSV cell that a spreadsheet would run as a formula, made plain text.

#include <string>
#include <string_view>

namespace varmello::base {

// The text behind an apostrophe when it starts with "=", "+", "-", "@", a tab or a carriage
// return, which spreadsheets take for the start of a formula (a file name or a label written by
// someone else could call out or run a program); spreadsheets show such a cell as text and do
// not display the apostrophe. Any other text comes back unchanged.
std::string csv_formula_guarded(std::string_view text);

}  // namespace varmello::base
