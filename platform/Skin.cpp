/*
 * Turns the skin's properties into GTK styling. SetProperty stores the style sheet's resource path
 * and the lists that decide which controls take part; Apply then loads the sheet, adds it to the
 * screen and puts style classes on the form's window and controls, asking KindOf for each
 * control's kind. The properties must be set before Apply, which throws when no sheet is named.
 */
#include "platform/Skin.h"

#include <algorithm>

#include "platform/Form.h"
#include "platform/LayoutValue.h"

namespace sorvane::platform {

namespace {

// The kinds of standard control the skin draws, by the names its control list uses.
const std::vector<std::pair<std::string, std::string>> controlKinds = {
    {"xcEdit", "edit"},
    {"xcButton", "button"},
    {"xcCombo", "combobox"},
    {"xcPanel", "panel"},
    {"xcScrollbar", "scrollbar"},
    {"xcCheckBox", "checkbox"},
    {"xcRadioButton", "radiobutton"},
};

// The component layer's own classes and their skin kinds.
const std::vector<std::pair<std::string, std::string>> standardClasses = {
    {"TEdit", "edit"},
    {"TButton", "button"},
    {"TPanel", "panel"},
};

std::string Lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace

// The screen holds its own reference to the provider, so without this the style sheet would stay
// in force after the skin is gone. The screen can be null once the display is closed.
TSkinData::~TSkinData() {
    if (m_provider)
        if (auto screen = Gdk::Screen::get_default())
            Gtk::StyleContext::remove_provider_for_screen(screen, m_provider);
}

bool TSkinData::SetProperty(std::string_view key, const LayoutValue& value) {
    if (key == "Active")
        m_active = value.Bool();
    else if (key == "DisableTag")
        m_disableTag = value.Int();
    else if (key == "SkinStream")
        m_stylesheet = value.String();
    else if (key == "SkinControls") {
        m_controls.clear();
        for (const std::string& name : value.StringList())
            m_controls.insert(name);
    } else if (key == "Skin3rd") {
        // Setting the property again replaces the list instead of adding to it.
        m_thirdParty.clear();
        for (const std::string& entry : value.StringList()) {
            const auto equals = entry.find('=');
            if (equals == std::string::npos)
                value.Fail("\"" + entry + "\" is not of the form class=kind");
            // The class is stored in lower case because KindOf looks it up that way; the kind
            // keeps its case. "TMyEdit=edit" becomes {"tmyedit", "edit"}.
            m_thirdParty.emplace_back(Lower(entry.substr(0, equals)), entry.substr(equals + 1));
        }
    } else
        return TComponent::SetProperty(key, value);
    return true;
}

// Own classes match by exact case, third-party ones in any case. The last match wins, so a Skin3rd
// entry can give a standard class another kind.
std::string TSkinData::KindOf(std::string_view className) const {
    std::string kind;
    for (const auto& [cls, k] : standardClasses)
        if (cls == className)
            kind = k;
    const std::string lower = Lower(className);
    for (const auto& [cls, k] : m_thirdParty)
        if (cls == lower)
            kind = k;
    if (kind.empty())
        return {};
    // A kind counts only if SkinControls lists its control name: "TEdit" gives "edit", which needs
    // "xcEdit" in the list.
    for (const auto& [name, k] : controlKinds)
        if (k == kind && m_controls.count(name))
            return kind;
    return {};
}

void TSkinData::Apply(TForm& form) {
    if (m_stylesheet.empty())
        throw LayoutError("skin " + Name() + ": no SkinStream");
    // The provider is kept across calls, so a SkinStream set after the first Apply is not loaded.
    if (!m_provider) {
        m_provider = Gtk::CssProvider::create();
        try {
            m_provider->load_from_resource(m_stylesheet);
        } catch (const Glib::Error& e) {
            throw LayoutError("skin " + Name() + ": " + m_stylesheet + ": " + e.what());
        }
        Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), m_provider,
                                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    form.Window().get_style_context()->add_class("skin");
    for (const auto& component : form.Components()) {
        auto control = dynamic_cast<TControl*>(component.get());
        if (!control || control->Tag() == m_disableTag)
            continue;
        const std::string kind = KindOf(control->ClassName());
        if (!kind.empty())
            control->Widget().get_style_context()->add_class("skin-" + kind);
    }
}

} // namespace sorvane::platform
