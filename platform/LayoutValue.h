#pragma once

// The values of the stored layout, and the words they are written in: whole numbers, true and
// false, identifiers out of a fixed set, $00BBGGRR colours or a system colour's name, font style
// sets, and lists of these. Display-free: GLib only, so the rules are tested without a screen.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

namespace sorvane::platform {

class TComponent;

// Colours are kept in the $00BBGGRR form of the stored layout.
using TColor = std::int32_t;
// System colours carry the high byte $FF and name a colour of the skin instead of a value.
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A set of font styles, assigned as a whole value.
class TFontStyles {
public:
    constexpr TFontStyles() = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
        for (auto s : styles)
            m_bits |= s;
    }
    constexpr bool Contains(TFontStyle s) const { return (m_bits & s) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr TFontStyles With(TFontStyle s) const {
        TFontStyles result = *this;
        result.m_bits |= s;
        return result;
    }
    constexpr bool operator==(const TFontStyles&) const = default;

private:
    unsigned m_bits = 0;
};

// A broken layout or resource: the message names the group and key.
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One stored value, read in the form a property needs. The key file must outlive it.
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
    // "layout [group] key: ", what every message about this value starts with.
    std::string Where() const;
    TComponent* FindComponent() const;

    GKeyFile* m_file;
    std::string m_group;
    std::string m_key;
    Resolver m_resolver;
};

} // namespace sorvane::platform
