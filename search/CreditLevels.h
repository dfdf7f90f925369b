#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace sorvane {

// The twenty seller-credit levels, lowest first: one to five hearts, diamonds, crowns and golden
// crowns. A credit level index is a position in this table, in either picker and in the picture
// list alike.
inline constexpr std::size_t CreditLevelCount = 20;

extern const std::array<std::string_view, CreditLevelCount> CreditLevelCodes;

// The level code of a credit level index; the index must lie in 0..19.
std::string_view CreditLevelCode(int index);

} // namespace sorvane
