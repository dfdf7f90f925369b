/*
 * Turns the text stored under one group and key into the type a property asks for. The scalar
 * readers start from String and the list readers from StringList, which fetch the value from the
 * key file anew on each call. Text that doesn't fit ends in Fail, whose LayoutError begins with
 * the group and key.
 */
#include "platform/LayoutValue.h"

#include "platform/GLibHandles.h"

namespace sorvane::platform {

std::string LayoutValue::Where() const {
    return "layout [" + m_group + "] " + m_key + ": ";
}

void LayoutValue::Fail(const std::string& what) const {
    throw LayoutError(Where() + what);
}

std::string LayoutValue::String() const {
    GError* error = nullptr;
    const sorvane::glib::String text(
        g_key_file_get_string(m_file, m_group.c_str(), m_key.c_str(), &error));
    sorvane::glib::ThrowIf<LayoutError>(error, Where());
    return text ? std::string(text.get()) : std::string();
}

int LayoutValue::Int() const {
    const std::string text = String();
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used, 10);
        // The whole text must be used up: "12px" stops after 2 of 4 characters and falls through
        // to Fail, as does a number too large for int.
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    Fail("\"" + text + "\" is not a whole number");
}

bool LayoutValue::Bool() const {
    const std::string text = String();
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    Fail("\"" + text + "\" is neither true nor false");
}

std::vector<std::string> LayoutValue::StringList() const {
    GError* error = nullptr;
    gsize length = 0;
    const sorvane::glib::Strv list(
        g_key_file_get_string_list(m_file, m_group.c_str(), m_key.c_str(), &length, &error));
    sorvane::glib::ThrowIf<LayoutError>(error, Where());
    return std::vector<std::string>(list.get(), list.get() + length);
}

std::vector<int> LayoutValue::IntList() const {
    std::vector<int> result;
    for (const std::string& item : StringList()) {
        try {
            std::size_t used = 0;
            result.push_back(std::stoi(item, &used, 10));
            // Thrown only to reach the handler below, so "12px" gets the same message as "px"; the
            // number already added is lost with the list.
            if (used != item.size())
                throw std::invalid_argument(item);
        } catch (const std::exception&) {
            Fail("\"" + item + "\" is not a whole number");
        }
    }
    return result;
}

TColor LayoutValue::Color() const {
    const std::string text = String();
    if (text == "clWindowText")
        return clWindowText;
    if (text == "clBtnFace")
        return clBtnFace;
    // Any other colour is a decimal number in $00BBGGRR order, so 255 is pure red.
    return Int();
}

TFontStyles LayoutValue::FontStyles() const {
    // Gathering bits makes order and repeats irrelevant: fsBold and fsItalic give 1 | 2 = 3, and
    // an empty list gives no styles.
    unsigned bits = 0;
    for (const std::string& name : StringList()) {
        if (name == "fsBold")
            bits |= fsBold;
        else if (name == "fsItalic")
            bits |= fsItalic;
        else if (name == "fsUnderline")
            bits |= fsUnderline;
        else if (name == "fsStrikeOut")
            bits |= fsStrikeOut;
        else
            Fail("unknown font style " + name);
    }
    TFontStyles styles;
    for (TFontStyle s : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (bits & s)
            styles = styles.With(s);
    return styles;
}

TComponent* LayoutValue::FindComponent() const {
    // Without a resolver no name can be found; Component reports the null as an error.
    return m_resolver ? m_resolver(String()) : nullptr;
}

} // namespace sorvane::platform
