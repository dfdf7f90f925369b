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
// The levels' names in Chinese, as the user reads them: 一心 to 五心, 一钻 to 五钻, 一皇冠 to
// 五皇冠, 一金冠 to 五金冠.
extern const std::array<std::string_view, CreditLevelCount> CreditLevelNames;

// The level code and the name of a credit level index; the index must lie in 0..19.
std::string_view CreditLevelCode(int index);
std::string_view CreditLevelName(int index);

} // namespace sorvane
