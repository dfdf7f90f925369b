#pragma once

// The demo site's built-in pages. Internal to the site library.

#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::site::pages {

struct Response {
    guint status;
    std::string content_type;
    std::string body;
};

// New pictures for each shop search's answer, as the thumbnails of a marketplace's listings are:
// count pictures of 160 x 160, numbered by the answer (serial) so that no two answers share one.
struct Listing {
    size_t thumbnails = 0;
    unsigned long serial = 0;
};

// The built-in answer for a raw path and raw query.
Response Serve(std::string_view path, std::string_view query, bool has_query,
               const Listing& listing = {});

// The thumbnail "/thumb/SERIAL-INDEX.jpg", a JPEG of 160 x 160 of its own, or nullopt.
std::optional<std::string> Thumbnail(std::string_view name);

// A small HTML page for a status code.
std::string StatusPage(guint status, std::string_view detail);

std::string HtmlEscape(std::string_view text);

// One name=value piece of a query, decoded as a form would be ('+' is a space).
struct Param {
    std::string raw;
    std::string name;
    std::string value;
    bool has_equals = false;
    bool bad_escape = false; // a '%' not followed by two hex digits: shown as sent
    bool bad_utf8 = false;   // decoded to bytes that are not UTF-8: shown with U+FFFD
};

// The pieces between '&', in order; empty pieces (as in "a=1&&b=2") are skipped.
std::vector<Param> ParseQuery(std::string_view query);

// The SVG picture at "/img/NAME", or nullptr.
const char* Picture(std::string_view name);

} // namespace sorvane::site::pages
