/*
 * Checks the shop-search address for a table of keywords and level ranges in two ways. Each
 * address is first compared whole with text written out by hand. GLib then parses it and the query
 * is cut at the double ampersand: the first part must unescape to the keyword, the rest must carry
 * the two level codes.
 */
#include <string>

#include <glib.h>
#include <gtest/gtest.h>

#include "search/CreditLevels.h"
#include "search/ShopSearch.h"

namespace {

using sorvane::CreditLevelCode;
using sorvane::ShopSearchUrl;

constexpr const char* Host = "search.example";

// GLib returns null for a malformed escape or an escaped NUL; the marker then makes the comparison
// fail with readable text instead of building a string from null.
std::string Unescape(const std::string& text) {
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    std::string result = plain ? plain : "<invalid>";
    g_free(plain);
    return result;
}

TEST(ShopSearchUrl, BuildsTheRequestTheServerKnowsWithTheKeywordEscaped) {
    const std::string longKeyword(10000, 'x');
    const struct {
        std::string keyword;
        // Level indexes for CreditLevelCode, from 0 and in fives: 7 is 5 + 2, the third diamond,
        // so 3diamond; 11 gives 2crown and 19 gives 5goldencrown.
        int lower, upper;
        std::string query;
    } cases[] = {
        {"", 0, 19, "cid=0&&sc=1heart&ec=5goldencrown"},
        {"abc", 7, 11, "k=abc&&sc=3diamond&ec=2crown"},
        {"   ", 0, 19, "k=%20%20%20&&sc=1heart&ec=5goldencrown"},
        {"50%", 11, 11, "k=50%25&&sc=2crown&ec=2crown"},
        {"a&b", 0, 19, "k=a%26b&&sc=1heart&ec=5goldencrown"},
        {"a=b", 0, 19, "k=a%3Db&&sc=1heart&ec=5goldencrown"},
        {"a#b", 0, 19, "k=a%23b&&sc=1heart&ec=5goldencrown"},
        {"a+b?c/d", 0, 19, "k=a%2Bb%3Fc%2Fd&&sc=1heart&ec=5goldencrown"},
        {"手机", 0, 19, "k=%E6%89%8B%E6%9C%BA&&sc=1heart&ec=5goldencrown"},
        {"Aa-._~9", 15, 19, "k=Aa-._~9&&sc=1goldencrown&ec=5goldencrown"},
        {longKeyword, 0, 19, "k=" + longKeyword + "&&sc=1heart&ec=5goldencrown"},
    };
    for (const auto& c : cases) {
        const std::string url =
            ShopSearchUrl(Host, c.keyword, CreditLevelCode(c.lower), CreditLevelCode(c.upper));
        // Written out as the server knows it rather than built from the program's path: a slip
        // there would pass every other test, which take the path from the program.
        EXPECT_EQ(url, std::string("http://search.example/soft/pelund/shop.php?") + c.query)
            << '"' << c.keyword.substr(0, 20) << '"';

        // What the server decodes: exactly the keyword and the two codes, in that order.
        GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
        ASSERT_NE(uri, nullptr) << url.substr(0, 80);
        EXPECT_EQ(g_uri_get_fragment(uri), nullptr);
        const std::string query = g_uri_get_query(uri);
        g_uri_unref(uri);
        // The parse kept the escapes, so an ampersand typed in the keyword is still %26 and the
        // first && is the separator: a&b leaves k=a%26b here.
        const std::string first = query.substr(0, query.find("&&"));
        const std::string rest = query.substr(query.find("&&") + 2);
        if (c.keyword.empty())
            EXPECT_EQ(first, "cid=0");
        else
            EXPECT_EQ(Unescape(first.substr(2)), c.keyword);
        EXPECT_EQ(rest, "sc=" + std::string(CreditLevelCode(c.lower)) +
                            "&ec=" + std::string(CreditLevelCode(c.upper)));
    }
}

} // namespace
