// The demo site's product pictures: flat SVG drawings on a soft tile, one per product.

#include "tools/site/Pages.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <array>
#include <cstdio>
#include <utility>

#include "platform/GLibHandles.h"

namespace sorvane::site::pages {

namespace {

// A macro and not a constant, because only adjacent string literals are joined at compile time:
// each entry below writes it directly before its raw string, and the two become one literal. It
// also fixes the 200 x 200 coordinate space that the drawings are laid out in.
#define SVG_OPEN                                                                                   \
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 200\" width=\"200\" "             \
    "height=\"200\">"

// Each entry pairs a file name with a complete SVG document. The raw strings need the SVG
// delimiter, since a drawing may contain a parenthesis followed by a quote, as in fill="url(#s)",
// which would end a plain raw string. The count must match the entries: one too many does not
// compile, while one too few leaves a pair of null pointers that Picture would then compare with.
// The gradient id "s" appears in both p1.svg and p3.svg, which works while each is a document of
// its own but would clash if both were put inline in one page.
constexpr std::array<std::pair<const char*, const char*>, 12> kPictures = {{
    {"p1.svg", SVG_OPEN R"SVG(<defs><linearGradient id="s" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#4facfe"/><stop offset="1"
  stop-color="#8e6cf7"/></linearGradient></defs>
<rect width="200" height="200" rx="24" fill="#eaf2ff"/>
<ellipse cx="100" cy="182" rx="44" ry="6" fill="#000" opacity=".07"/>
<rect x="62" y="22" width="76" height="154" rx="14" fill="#2b2f3a"/>
<rect x="67" y="36" width="66" height="124" rx="4" fill="url(#s)"/>
<path d="M67 124 133 72v26L67 150z" fill="#fff" opacity=".16"/>
<rect x="88" y="27" width="24" height="4" rx="2" fill="#555c6b"/>
<rect x="76" y="46" width="22" height="22" rx="6" fill="#fff" opacity=".85"/>
<rect x="102" y="46" width="22" height="22" rx="6" fill="#fff" opacity=".55"/>
<rect x="76" y="72" width="22" height="22" rx="6" fill="#fff" opacity=".55"/>
<circle cx="100" cy="167" r="4.5" fill="#555c6b"/></svg>)SVG"},

    {"p2.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#fff1e8"/>
<ellipse cx="100" cy="182" rx="56" ry="6" fill="#000" opacity=".07"/>
<path d="M50 124v-22a50 50 0 0 1 100 0v22" fill="none" stroke="#3a3f4b" stroke-width="11"
  stroke-linecap="round"/>
<rect x="34" y="106" width="34" height="58" rx="14" fill="#ff6a00"/>
<rect x="132" y="106" width="34" height="58" rx="14" fill="#ff6a00"/>
<rect x="56" y="114" width="14" height="42" rx="7" fill="#ffb380"/>
<rect x="130" y="114" width="14" height="42" rx="7" fill="#ffb380"/>
<circle cx="47" cy="120" r="3" fill="#fff" opacity=".7"/></svg>)SVG"},

    {"p3.svg", SVG_OPEN R"SVG(<defs><linearGradient id="s" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#43e97b"/><stop offset="1"
  stop-color="#38c9d9"/></linearGradient></defs>
<rect width="200" height="200" rx="24" fill="#ecf8f0"/>
<ellipse cx="100" cy="156" rx="74" ry="6" fill="#000" opacity=".07"/>
<rect x="44" y="48" width="112" height="76" rx="7" fill="#3a3f4b"/>
<rect x="51" y="55" width="98" height="62" rx="2" fill="url(#s)"/>
<rect x="60" y="64" width="40" height="6" rx="3" fill="#fff" opacity=".9"/>
<rect x="60" y="76" width="62" height="6" rx="3" fill="#fff" opacity=".6"/>
<rect x="60" y="88" width="50" height="6" rx="3" fill="#fff" opacity=".6"/>
<path d="M30 126h140l-9 18H39z" fill="#c9ced6"/>
<rect x="86" y="126" width="28" height="5" rx="2.5" fill="#9aa1ac"/></svg>)SVG"},

    {"p4.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#f3edff"/>
<ellipse cx="100" cy="182" rx="36" ry="6" fill="#000" opacity=".07"/>
<rect x="78" y="24" width="44" height="152" rx="12" fill="#7b5cd6"/>
<rect x="84" y="32" width="32" height="4" rx="2" fill="#9f86ea"/>
<rect x="84" y="164" width="32" height="4" rx="2" fill="#9f86ea"/>
<circle cx="100" cy="100" r="40" fill="#2b2f3a"/>
<circle cx="100" cy="100" r="32" fill="#fff"/>
<circle cx="100" cy="100" r="32" fill="none" stroke="#ff5a36" stroke-width="4"
  stroke-dasharray="140 201" transform="rotate(-90 100 100)"/>
<path d="M100 100V80M100 100l14 8" stroke="#2b2f3a" stroke-width="4" stroke-linecap="round"/>
<circle cx="100" cy="100" r="4" fill="#2b2f3a"/>
<rect x="139" y="93" width="7" height="14" rx="2" fill="#2b2f3a"/></svg>)SVG"},

    {"p5.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#fff6dc"/>
<ellipse cx="100" cy="166" rx="66" ry="6" fill="#000" opacity=".07"/>
<rect x="56" y="56" width="30" height="18" rx="4" fill="#3a3f4b"/>
<rect x="36" y="68" width="128" height="86" rx="12" fill="#3a3f4b"/>
<rect x="36" y="86" width="128" height="50" fill="#c58b4e"/>
<circle cx="106" cy="111" r="31" fill="#1f2229"/>
<circle cx="106" cy="111" r="22" fill="#4a6fa5"/>
<circle cx="106" cy="111" r="12" fill="#2c4670"/>
<circle cx="98" cy="103" r="6" fill="#fff" opacity=".55"/>
<circle cx="146" cy="78" r="5" fill="#ff5a36"/>
<rect x="48" y="76" width="18" height="6" rx="3" fill="#8a9099"/></svg>)SVG"},

    {"p6.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#e8faf5"/>
<ellipse cx="100" cy="160" rx="76" ry="6" fill="#000" opacity=".07"/>
<path d="M28 128c0-30 18-46 40-48l28 22c22 4 52 8 68 20 8 6 7 20-4 20H38c-6 0-10-5-10-14z"
  fill="#ff5a36"/>
<path d="M68 80l28 22c-12 2-26 0-38-8z" fill="#e0452a"/>
<path d="M26 136h148v8a8 8 0 0 1-8 8H34a8 8 0 0 1-8-8z" fill="#fff" stroke="#e2e2e2"
  stroke-width="2"/>
<path d="M74 92l12-7M82 99l12-7M90 105l12-7" stroke="#fff" stroke-width="4" stroke-linecap="round"/>
<path d="M52 124h84" stroke="#fff" stroke-width="5" stroke-linecap="round"
  opacity=".85"/></svg>)SVG"},

    {"p7.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#ffeef1"/>
<ellipse cx="96" cy="166" rx="50" ry="6" fill="#000" opacity=".07"/>
<path d="M80 52c-7-8 7-12 0-22M100 52c-7-8 7-12 0-22" stroke="#d9c9cc" stroke-width="4"
  fill="none" stroke-linecap="round"/>
<path d="M130 86h8a20 20 0 0 1 0 40h-8" fill="none" stroke="#ff8fa3" stroke-width="11"/>
<path d="M56 64h76v78a20 20 0 0 1-20 20H76a20 20 0 0 1-20-20z" fill="#ff8fa3"/>
<ellipse cx="94" cy="64" rx="38" ry="7" fill="#e86a82"/>
<path d="M94 124s-16-9-16-19a8 8 0 0 1 16-2 8 8 0 0 1 16 2c0 10-16 19-16 19z"
  fill="#fff"/></svg>)SVG"},

    {"p8.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#eaf3ff"/>
<ellipse cx="100" cy="178" rx="50" ry="6" fill="#000" opacity=".07"/>
<path d="M72 62a28 28 0 0 1 56 0" fill="none" stroke="#1f55b8" stroke-width="9"
  stroke-linecap="round"/>
<rect x="50" y="54" width="100" height="118" rx="28" fill="#2d6cdf"/>
<rect x="66" y="112" width="68" height="44" rx="12" fill="#5b8ff0"/>
<path d="M66 126h68" stroke="#2d6cdf" stroke-width="4"/>
<rect x="94" y="120" width="12" height="10" rx="3" fill="#ffd23f"/>
<circle cx="100" cy="86" r="7" fill="#ffd23f"/></svg>)SVG"},

    {"p9.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#fffae3"/>
<ellipse cx="92" cy="174" rx="46" ry="6" fill="#000" opacity=".07"/>
<circle cx="140" cy="112" r="30" fill="#ffe066" opacity=".45"/>
<path d="M64 168h60" stroke="#3a3f4b" stroke-width="10" stroke-linecap="round"/>
<path d="M94 166 76 112l44-44" fill="none" stroke="#3a3f4b" stroke-width="7"
  stroke-linecap="round" stroke-linejoin="round"/>
<circle cx="76" cy="112" r="7" fill="#3a3f4b"/>
<g transform="rotate(40 128 74)"><path d="M112 56h32l14 34H98z" fill="#ffb400"/>
<path d="M98 90h60" stroke="#e69a00" stroke-width="4"/></g></svg>)SVG"},

    {"p10.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#edf5fb"/>
<ellipse cx="100" cy="166" rx="60" ry="6" fill="#000" opacity=".07"/>
<path d="M146 110q26-4 28-32" fill="none" stroke="#4a90c2" stroke-width="9" stroke-linecap="round"/>
<path d="M58 96q-26 4-22 28 4 18 26 14" fill="none" stroke="#4a90c2" stroke-width="8"/>
<ellipse cx="100" cy="120" rx="48" ry="40" fill="#fff" stroke="#4a90c2" stroke-width="4"/>
<path d="M70 126q15-14 30 0t30 0" stroke="#4a90c2" stroke-width="4" fill="none"
  stroke-linecap="round"/>
<ellipse cx="100" cy="82" rx="26" ry="7" fill="#4a90c2"/>
<circle cx="100" cy="72" r="6" fill="#4a90c2"/></svg>)SVG"},

    {"p11.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#f1f1f7"/>
<ellipse cx="100" cy="174" rx="50" ry="6" fill="#000" opacity=".07"/>
<rect x="54" y="40" width="92" height="128" rx="20" fill="#3a3f4b"/>
<rect x="62" y="48" width="76" height="4" rx="2" fill="#555c6b"/>
<circle cx="100" cy="124" r="28" fill="#20232a"/>
<circle cx="100" cy="124" r="18" fill="#2c3038"/>
<circle cx="100" cy="124" r="9" fill="#ff5a36"/>
<circle cx="100" cy="76" r="13" fill="#20232a"/>
<circle cx="100" cy="76" r="5" fill="#ff5a36"/></svg>)SVG"},

    {"p12.svg", SVG_OPEN R"SVG(<rect width="200" height="200" rx="24" fill="#fdf0e6"/>
<ellipse cx="104" cy="174" rx="56" ry="6" fill="#000" opacity=".07"/>
<rect x="52" y="34" width="94" height="134" rx="8" fill="#e8734a"/>
<rect x="62" y="34" width="7" height="134" fill="#c85a35"/>
<rect x="82" y="58" width="48" height="24" rx="4" fill="#fff6ec"/>
<path d="M90 66h32M90 74h22" stroke="#e8734a" stroke-width="3" stroke-linecap="round"/>
<rect x="128" y="34" width="6" height="134" fill="#7a3a22"/>
<g transform="rotate(28 150 120)"><rect x="144" y="70" width="12" height="70" rx="2"
  fill="#ffd23f"/>
<rect x="144" y="70" width="12" height="10" fill="#ff8fa3"/>
<path d="M144 140h12l-6 14z" fill="#f5d0a9"/><path d="M148 149h4l-2 5z"
  fill="#3a3f4b"/></g></svg>)SVG"},
}};

#undef SVG_OPEN

} // namespace

// Looks the name up by a linear scan of the table. The result points to a string literal, so it
// stays valid for the whole run and the caller must not free it.
const char* Picture(std::string_view name) {
    for (const auto& [file, svg] : kPictures) {
        // Compares whole names, with case and extension: "p1.svg" does not match "p10.svg", and
        // "p1" matches nothing. The view itself need not end in a NUL.
        if (name == file) {
            return svg;
        }
    }
    return nullptr;
}

// Draws the picture afresh on each call from the two numbers in the name alone, so the same name
// gives the same pixels and nothing is stored. An empty result means either a name of the wrong
// form or a failed encoding; only the latter logs a warning.
std::optional<std::string> Thumbnail(std::string_view name) {
    // "SERIAL-INDEX.jpg", digits only.
    unsigned long serial = 0, index = 0;
    // Stays 0 unless sscanf gets through the whole pattern, since %n is stored last and is not
    // counted in the return value.
    int used = 0;
    // sscanf needs a terminating NUL, which a string_view does not promise.
    const std::string text(name);
    // Two converted numbers do not prove that ".jpg" followed. "3-4.png" also returns 2 but leaves
    // used at 0, and "3-4.jpgx" gives 7 against a size of 8, so both are refused; "12-3.jpg" gives
    // 8 and 8 and passes. The test of the first character turns away a space or a sign before the
    // serial, which %lu would accept.
    if (std::sscanf(text.c_str(), "%lu-%lu.jpg%n", &serial, &index, &used) != 2 ||
        used != static_cast<int>(text.size()) || text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    // A soft diagonal gradient in colours of its own, with a band that moves with the index: every
    // picture decodes to different pixels, as photographs do.
    constexpr int kSide = 160;
    // Three bytes to a pixel, without alpha. The new pixbuf's memory is not cleared, so the loops
    // below have to write every pixel.
    const glib::Object<GdkPixbuf> pixbuf(
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, kSide, kSide));
    // Points into the pixbuf's own memory: it is not freed here and is valid only while the pixbuf
    // lives.
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    // Rows may be padded beyond their 160 * 3 = 480 bytes of pixels, so a row is found by the
    // stride and not by the width.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    // The different multipliers keep swapped numbers apart: "1-2" gives 7919 + 209458 = 217377,
    // and "2-1" gives 15838 + 104729 = 120567. Unsigned arithmetic wraps on overflow, which does
    // no harm to a seed.
    const unsigned long seed = serial * 7919 + index * 104729;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            // The sum x + y is constant along a diagonal, so this marks stripes 9 wide that repeat
            // every 53. Each step of the index shifts them by 11: for index 0 the first stripe
            // covers sums 0 to 8, for index 1 sums 42 to 50, as 42 + 11 = 53.
            const bool band = (x + y + static_cast<int>(index) * 11) % 53 < 9;
            // Red grows with x and green with y, each from a start taken from other bits of the
            // seed. The cast keeps the low eight bits, so a channel wraps round instead of
            // stopping at 255. For "2-3.jpg" the seed is 330025: red starts at 37, and green
            // starts at 132 and wraps to 0 at y = 124.
            p[0] = static_cast<guchar>((seed >> 3) + x);
            p[1] = static_cast<guchar>((seed >> 9) + y);
            // Inside a stripe blue is one fixed value from 128 to 255, 182 for "2-3.jpg";
            // elsewhere it follows the pattern of x ^ y, shifted by the seed.
            p[2] = static_cast<guchar>(band ? 255 - ((seed >> 5) & 0x7f) : (x ^ y) + seed);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // The options are pairs of strings, even for a number, and the closing nullptr ends the list.
    // On success the call allocates the buffer, which is then ours to free.
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "jpeg", &error, "quality", "85",
                                   nullptr)) {
        const glib::Error failed(error);
        g_warning("demo site: cannot make a thumbnail: %s", failed->message);
        return std::nullopt;
    }
    // Takes charge of the buffer before the copy, so that it is released even if building the
    // string throws.
    const glib::String held(buffer);
    // The size has to be given, because JPEG data contains zero bytes and a copy up to the first
    // NUL would cut the picture short.
    return std::string(buffer, size);
}

} // namespace sorvane::site::pages
