#pragma once

// The stored layout: a GKeyFile with one group per component in creation order. Each group names
// its Class and Parent, then its properties; event properties name a handler of the window.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "platform/Components.h"

class TForm;

// A broken layout or resource: the message names the group and key.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stored value, read in the form a property needs.
class LayoutValue {
public:
    using Resolver = std::function<TComponent*(const std::string& name)>;
    LayoutValue(GKeyFile* file, std::string group, std::string key, Resolver resolver = {})
        : m_file(file), m_group(std::move(group)), m_key(std::move(key)),
          m_resolver(std::move(resolver)) {}

    const std::string& Group() const { return m_group; }
    const std::string& Key() const { return m_key; }

    std::string String() const;
    int Int() const;
    bool Bool() const;
    std::vector<int> IntList() const;
    std::vector<std::string> StringList() const;
    // An identifier out of a fixed set, such as alClient or bsSingle.
    template <typename T> T Ident(std::initializer_list<std::pair<const char*, T>> idents) const {
        const std::string text = String();
        for (const auto& [name, value] : idents)
            if (text == name)
                return value;
        Fail("unknown value \"" + text + "\"");
    }
    TColor Color() const;
    TFontStyles FontStyles() const;
    // A component created earlier in the same layout, of the given class.
    template <typename T> T* Component() const {
        T* component = dynamic_cast<T*>(FindComponent());
        if (!component)
            Fail("\"" + String() + "\" is no component of the right class created before");
        return component;
    }

    [[noreturn]] void Fail(const std::string& what) const;

private:
    TComponent* FindComponent() const;

    GKeyFile* m_file;
    std::string m_group;
    std::string m_key;
    Resolver m_resolver;
};

// The classes a layout may create, by name.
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

// The window's handlers, by name; each is a TNotifyEvent or another event type of the component
// that it is bound to.
using LayoutHandlers = std::map<std::string, std::any>;

// Reads the layout at a resource path into a form: creates every component (owned by the form),
// sets parents, properties and events. Throws LayoutError; on error nothing of the layout stays.
void LoadLayout(TForm& form, const std::string& resourcePath, const LayoutClasses& classes,
                const LayoutHandlers& handlers);
// The same from the layout's text; source names it in errors.
void LoadLayoutText(TForm& form, const std::string& source, std::string_view text,
                    const LayoutClasses& classes, const LayoutHandlers& handlers);

// An event property's handler as a notify event; a handler of another kind is a broken layout.
TNotifyEvent NotifyHandler(std::string_view event, const std::any& handler);

// A font property under a prefix such as "Font."; a control given a font of its own no longer
// takes its window's.
bool FontProperty(TControl& control, TFont& font, std::string_view prefix, std::string_view key,
                  const LayoutValue& value);
