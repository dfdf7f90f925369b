#include "search/CreditLevels.h"

#include <glib.h>

namespace sorvane {

namespace {

struct CreditLevel {
    std::string_view code; // as the search server knows it
    std::string_view name; // as the user reads it
};

constexpr std::array<CreditLevel, CreditLevelCount> CreditLevels = {{
    {"1heart", "一心"},         {"2heart", "二心"},         {"3heart", "三心"},
    {"4heart", "四心"},         {"5heart", "五心"},         {"1diamond", "一钻"},
    {"2diamond", "二钻"},       {"3diamond", "三钻"},       {"4diamond", "四钻"},
    {"5diamond", "五钻"},       {"1crown", "一皇冠"},       {"2crown", "二皇冠"},
    {"3crown", "三皇冠"},       {"4crown", "四皇冠"},       {"5crown", "五皇冠"},
    {"1goldencrown", "一金冠"}, {"2goldencrown", "二金冠"}, {"3goldencrown", "三金冠"},
    {"4goldencrown", "四金冠"}, {"5goldencrown", "五金冠"},
}};

template <std::string_view CreditLevel::*Field>
constexpr std::array<std::string_view, CreditLevelCount> Column() {
    std::array<std::string_view, CreditLevelCount> column{};
    for (std::size_t i = 0; i < CreditLevelCount; ++i)
        column[i] = CreditLevels[i].*Field;
    return column;
}

std::size_t Checked(int index) {
    // The pickers are drop-down lists that always hold a selection, so an index outside the
    // table is a caller's mistake.
    g_assert(index >= 0 && static_cast<std::size_t>(index) < CreditLevelCount);
    return static_cast<std::size_t>(index);
}

} // namespace

const std::array<std::string_view, CreditLevelCount> CreditLevelCodes =
    Column<&CreditLevel::code>();
const std::array<std::string_view, CreditLevelCount> CreditLevelNames =
    Column<&CreditLevel::name>();

std::string_view CreditLevelCode(int index) {
    return CreditLevelCodes[Checked(index)];
}

std::string_view CreditLevelName(int index) {
    return CreditLevelNames[Checked(index)];
}

} // namespace sorvane
