#pragma once

#include <set>
#include <string>

#include "platform/Components.h"

namespace sorvane::platform {

class TForm;

// The skin of the window: a style sheet with its pictures, applied to the window frame and to
// the standard controls of the kinds it names. A control whose Tag equals DisableTag keeps the
// desktop theme's look.
class TSkinData : public TComponent {
public:
    explicit TSkinData(std::string name) : TComponent(std::move(name)) {}
    ~TSkinData() override;
    const char* ClassName() const override { return "TSkinData"; }

    bool Active() const { return m_active; }
    int DisableTag() const { return m_disableTag; }

    bool SetProperty(std::string_view key, const LayoutValue& value) override;

    // Installs the style sheet and marks the form's frame and controls for it.
    void Apply(TForm& form);
    // The skin kind of a control class ("button", "edit", "combobox", "panel"), or empty.
    std::string KindOf(std::string_view className) const;

private:
    bool m_active = false;
    int m_disableTag = 99;
    std::string m_stylesheet;
    std::set<std::string> m_controls;
    std::vector<std::pair<std::string, std::string>> m_thirdParty;
    Glib::RefPtr<Gtk::CssProvider> m_provider;
};

} // namespace sorvane::platform
