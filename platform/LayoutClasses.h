#pragma once

// The classes a stored layout may create, by the class name its groups give.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/Components.h"

namespace sorvane::platform {

class LayoutClasses {
public:
    using Factory = std::function<std::unique_ptr<TComponent>(const std::string& name)>;
    template <typename T> LayoutClasses& Add(const char* className) {
        m_factories[className] = [](const std::string& name) { return std::make_unique<T>(name); };
        return *this;
    }
    const Factory* Find(const std::string& className) const;

private:
    std::map<std::string, Factory> m_factories;
};

// The classes of the component layer.
LayoutClasses StandardClasses();

} // namespace sorvane::platform
