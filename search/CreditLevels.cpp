#include "search/CreditLevels.h"

#include <glib.h>

namespace sorvane {

const std::array<std::string_view, CreditLevelCount> CreditLevelCodes = {
    "1heart",       "2heart",       "3heart",       "4heart",       "5heart",
    "1diamond",     "2diamond",     "3diamond",     "4diamond",     "5diamond",
    "1crown",       "2crown",       "3crown",       "4crown",       "5crown",
    "1goldencrown", "2goldencrown", "3goldencrown", "4goldencrown", "5goldencrown",
};

std::string_view CreditLevelCode(int index) {
    // The pickers are drop-down lists that always hold a selection, so an index outside the
    // table is a caller's mistake.
    g_assert(index >= 0 && static_cast<std::size_t>(index) < CreditLevelCount);
    return CreditLevelCodes[static_cast<std::size_t>(index)];
}

} // namespace sorvane
