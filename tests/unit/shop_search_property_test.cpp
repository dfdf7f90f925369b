// The shop-search address over many generated keywords: whatever the user types, the address
// parses, carries exactly k (or cid), sc and ec in that order, and k gives back the keyword byte
// for byte.

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "search/CreditLevels.h"
#include "search/ServerPaths.h"
#include "search/ShopSearch.h"

namespace {

using sorvane::CreditLevelCode;
using sorvane::CreditLevelCount;
using sorvane::ShopSearchUrl;

// Fixed, so that a failure can be run again; SORVANE_SEED tries another one.
constexpr unsigned long long DefaultSeed = 20240611;
constexpr int Keywords = 12000;
constexpr const char* Host = "127.0.0.2:18631";

void AppendUtf8(std::string& out, gunichar c) {
    gchar buffer[6];
    out.append(buffer, g_unichar_to_utf8(c, buffer));
}

class KeywordMaker {
public:
    explicit KeywordMaker(unsigned long long seed) : m_random(seed) {}

    std::string Next() {
        std::string keyword;
        // Mostly short keywords as people type them; now and then a very long one.
        const size_t length = Pick(0, 20) == 0 ? Pick(1000, 20000) : Pick(0, 24);
        // Each keyword leans towards one kind of character and mixes in the others.
        const int lean = static_cast<int>(Pick(0, 6));
        for (size_t count = 0; count < length; ++count) {
            const int kind = Pick(0, 2) == 0 ? static_cast<int>(Pick(0, 6)) : lean;
            AppendUtf8(keyword, Character(kind));
        }
        return keyword;
    }

    size_t Pick(size_t low, size_t high) {
        return std::uniform_int_distribution<size_t>(low, high)(m_random);
    }

private:
    gunichar Character(int kind) {
        static const std::u32string reserved = U":/?#[]@!$&'()*+,;=%\"<>\\^`{|}~-._";
        static const std::u32string blanks = U" \t\n\r\v\f\u00A0\u1680\u2000\u2007\u200B\u2028"
                                             U"\u2029\u202F\u205F\u3000\uFEFF";
        // Hebrew, Arabic, Syriac, Thaana and the marks that turn text around.
        static const std::u32string rtlMarks = U"\u200E\u200F\u202A\u202B\u202C\u202D\u202E"
                                               U"\u2066\u2067\u2068\u2069\u061C";
        switch (kind) {
        case 0: { // any scalar value of any plane
            gunichar c;
            do
                c = static_cast<gunichar>(Pick(0, 0x10FFFF));
            while (c >= 0xD800 && c <= 0xDFFF);
            return c;
        }
        case 1: // controls, NUL and DEL included
            return Pick(0, 3) == 0 ? static_cast<gunichar>(Pick(0x7F, 0x9F))
                                   : static_cast<gunichar>(Pick(0, 0x1F));
        case 2:
            return blanks[Pick(0, blanks.size() - 1)];
        case 3:
            return reserved[Pick(0, reserved.size() - 1)];
        case 4:
            if (Pick(0, 4) == 0)
                return rtlMarks[Pick(0, rtlMarks.size() - 1)];
            return static_cast<gunichar>(Pick(0, 1) ? Pick(0x0590, 0x05FF) : Pick(0x0600, 0x07BF));
        case 5: // the astral planes alone: emoji, historic scripts, private use
            return static_cast<gunichar>(Pick(0x10000, 0x10FFFF));
        default: // letters and digits, which travel as they are
            return static_cast<gunichar>("abcXYZ019"[Pick(0, 8)]);
        }
    }

    std::mt19937_64 m_random;
};

std::string Printable(const std::string& keyword) {
    std::string out;
    for (size_t i = 0; i < keyword.size() && i < 60; ++i) {
        char hex[4];
        g_snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned char>(keyword[i]));
        out += hex;
    }
    if (keyword.size() > 60)
        out += "... (" + std::to_string(keyword.size()) + " bytes)";
    return out;
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

// What is wrong with the address for this keyword and range, or nothing.
std::string Check(const std::string& keyword, int lower, int upper) {
    const std::string url =
        ShopSearchUrl(Host, keyword, CreditLevelCode(lower), CreditLevelCode(upper));
    for (unsigned char c : url)
        if (c <= 0x20 || c >= 0x7F)
            return "the address holds the byte " + std::to_string(c);

    GError* error = nullptr;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        std::string why = "g_uri_parse fails: " + std::string(error->message);
        g_error_free(error);
        return why;
    }
    const std::string scheme = g_uri_get_scheme(uri);
    const std::string host = g_uri_get_host(uri);
    const int port = g_uri_get_port(uri);
    const std::string path = g_uri_get_path(uri);
    const bool hasFragment = g_uri_get_fragment(uri) != nullptr;
    const bool hasUser = g_uri_get_userinfo(uri) != nullptr;
    const char* rawQuery = g_uri_get_query(uri);
    const std::string query = rawQuery ? rawQuery : "";
    g_uri_unref(uri);
    if (scheme != "http" || host != "127.0.0.2" || port != 18631 || hasUser)
        return "the address names another server";
    if (path != sorvane::ShopSearchPath)
        return "the path is " + path;
    if (hasFragment)
        return "the address has a fragment";

    // k (or cid), the one empty piece of the double ampersand, sc, ec.
    const std::vector<std::string> pieces = Split(query, '&');
    if (pieces.size() != 4)
        return "the query has " + std::to_string(pieces.size()) + " pieces: " + query;
    if (!pieces[1].empty())
        return "no empty piece after the first parameter: " + query;
    if (pieces[2] != "sc=" + std::string(CreditLevelCode(lower)) ||
        pieces[3] != "ec=" + std::string(CreditLevelCode(upper)))
        return "the range reads " + pieces[2] + " " + pieces[3];
    if (keyword.empty())
        return pieces[0] == "cid=0" ? "" : "the empty keyword gives " + pieces[0];
    if (pieces[0].rfind("k=", 0) != 0)
        return "the first parameter is " + pieces[0].substr(0, 40);
    const std::string value = pieces[0].substr(2);
    // Nothing but unreserved characters and escapes: a server that decodes the query as a form
    // would read a bare '+' as a blank.
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '%' && i + 2 < value.size() && g_ascii_isxdigit(value[i + 1]) &&
            g_ascii_isxdigit(value[i + 2]))
            i += 2;
        else if (!g_ascii_isalnum(c) && c != '-' && c != '.' && c != '_' && c != '~')
            return std::string("k holds a bare '") + c + "'";
    }
    GBytes* bytes = g_uri_unescape_bytes(value.c_str(), -1, nullptr, &error);
    if (!bytes) {
        std::string why = "k does not unescape: " + std::string(error->message);
        g_error_free(error);
        return why;
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string decoded(data ? data : "", size);
    g_bytes_unref(bytes);
    if (decoded != keyword)
        return "k decodes to " + Printable(decoded);
    return "";
}

unsigned long long Seed() {
    const char* given = std::getenv("SORVANE_SEED");
    return given && *given ? std::strtoull(given, nullptr, 10) : DefaultSeed;
}

TEST(ShopSearchProperty, EveryGeneratedKeywordGivesAParsableAddressThatCarriesItWhole) {
    const unsigned long long seed = Seed();
    KeywordMaker maker(seed);
    size_t longOnes = 0, withNul = 0;
    for (int n = 0; n < Keywords; ++n) {
        const std::string keyword = maker.Next();
        const int lower = static_cast<int>(maker.Pick(0, CreditLevelCount - 1));
        const int upper =
            static_cast<int>(maker.Pick(static_cast<size_t>(lower), CreditLevelCount - 1));
        longOnes += keyword.size() >= 1000;
        withNul += keyword.find('\0') != std::string::npos;
        const std::string problem = Check(keyword, lower, upper);
        ASSERT_EQ(problem, "") << "seed " << seed << ", keyword " << n << " (levels " << lower
                               << " to " << upper << "): " << Printable(keyword);
    }
    // The generator really made the hard cases.
    EXPECT_GT(longOnes, 100u);
    EXPECT_GT(withNul, 10u);
}

// The builder takes bytes, not text: bytes that are no UTF-8 at all come back unchanged too.
TEST(ShopSearchProperty, BytesThatAreNoTextComeBackUnchanged) {
    const unsigned long long seed = Seed();
    std::mt19937_64 random(seed);
    for (int n = 0; n < 2000; ++n) {
        std::string keyword(std::uniform_int_distribution<size_t>(1, 64)(random), '\0');
        for (char& c : keyword)
            c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
        const std::string problem = Check(keyword, 0, static_cast<int>(CreditLevelCount) - 1);
        ASSERT_EQ(problem, "") << "seed " << seed << ", keyword " << n << ": "
                               << Printable(keyword);
    }
}

} // namespace
