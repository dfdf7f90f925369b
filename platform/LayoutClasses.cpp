/*
 * Ties class names in a layout to factories that build the components, and fills a table with the
 * standard ones.
 */
#include "platform/LayoutClasses.h"

#include "platform/ComboBoxEx.h"
#include "platform/Controls.h"
#include "platform/Skin.h"

namespace sorvane::platform {

// Null means an unknown class; otherwise the pointer leads into the map, so this object must
// outlive its use.
const LayoutClasses::Factory* LayoutClasses::Find(const std::string& className) const {
    auto it = m_factories.find(className);
    return it == m_factories.end() ? nullptr : &it->second;
}

LayoutClasses StandardClasses() {
    LayoutClasses classes;
    classes.Add<TPanel>("TPanel")
        .Add<TLabel>("TLabel")
        .Add<TbsSkinStdLabel>("TbsSkinStdLabel")
        .Add<TEdit>("TEdit")
        .Add<TButton>("TButton")
        .Add<TImageList>("TImageList")
        .Add<TComboBoxEx>("TComboBoxEx")
        .Add<TSkinData>("TSkinData");
    return classes;
}

} // namespace sorvane::platform
