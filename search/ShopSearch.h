#pragma once

#include <string>
#include <string_view>

namespace sorvane {

// The shop-search request, the one address the program composes itself:
//   http://HOST/soft/pelund/shop.php?k=KEYWORD&&sc=LOWER&ec=UPPER
// or, for an empty keyword, ...shop.php?cid=0&&sc=LOWER&ec=UPPER. The keyword (UTF-8, as typed,
// blanks included) is percent-encoded so that the server receives exactly what was typed; the
// double ampersand and the order of the parameters are what the server knows.
std::string ShopSearchUrl(std::string_view searchHost, std::string_view keyword,
                          std::string_view lowerCode, std::string_view upperCode);

} // namespace sorvane
