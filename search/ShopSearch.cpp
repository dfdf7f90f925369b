/*
 * Composes the shop-search URL by plain concatenation. Only the keyword is escaped, so the host
 * and the level codes must already be fit for a URL.
 */
#include "search/ShopSearch.h"

#include "search/ServerPaths.h"

#include <glib.h>

namespace sorvane {

namespace {

// Ends in "&", which with the "&sc=" that follows makes the double ampersand: "a b" gives
// "k=a%20b&".
std::string QueryPart(std::string_view keyword) {
    if (keyword.empty())
        return "cid=0&";
    // Every byte but the unreserved characters is escaped, a blank as %20.
    gchar* escaped = g_uri_escape_bytes(reinterpret_cast<const guint8*>(keyword.data()),
                                        keyword.size(), nullptr);
    std::string part = "k=";
    part += escaped;
    part += "&";
    g_free(escaped);
    return part;
}

} // namespace

std::string ShopSearchUrl(std::string_view searchHost, std::string_view keyword,
                          std::string_view lowerCode, std::string_view upperCode) {
    std::string url = "http://";
    url += searchHost;
    url += ShopSearchPath;
    url += "?";
    url += QueryPart(keyword);
    url += "&sc=";
    url += lowerCode;
    url += "&ec=";
    url += upperCode;
    return url;
}

} // namespace sorvane
