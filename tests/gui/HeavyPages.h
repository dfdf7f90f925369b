#pragma once

// Small pages that take a process of the engine's up to gigabytes: the memory tests' bombs.

#include <string>

namespace gui {

// An SVG picture of a few kilobytes whose <use> elements nest `levels` deep, ten to a level: the
// engine never finishes drawing it and grows its web process by some 100 MB a second meanwhile.
std::string NestedUsePicture(int levels = 6);

// A gzip body of about a thousandth of `inflatedBytes` that inflates to an HTML page of that many
// bytes, mostly blanks.
std::string InflatingPage(size_t inflatedBytes);

} // namespace gui
