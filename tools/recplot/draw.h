// recplot's drawing with PLplot: pages of panels laid out by layout.h.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "layout.h"
#include "picture.h"
#include "scale.h"

namespace recplot {

// One panel's values as cells: z[row * columns + column], the cells'
// edges along x (columns + 1 of them) and y (rows + 1), data coordinates,
// increasing.
struct PanelData {
  std::vector<double> xe, ye, z;
};

// Starts a picture of `format` written through `file` (PLplot's page w x h
// pixels, points for PDF and SVG; PLplot closes the file at the end).
// Returns the reason of a failure, or "".
std::string begin_picture(Format format, std::FILE* file, double w, double h);
// A new page of the picture (every page after the first: PDF only).
void new_page();
// One panel on the current page.
// Each cell is filled in the colour of its band of `scale` (missing values
// left blank), the colour bar a band a colour.
void draw_panel(const PanelPlan& plan, const PanelData& data, const Scale& scale, const Axis& x,
                const Axis& y, bool yflip, const Axis& bar, double w, double h);
// Ends the picture (PLplot writes and closes its file). Returns the reason
// PLplot gave for a failure while drawing, or "".
std::string end_picture();

}  // namespace recplot
