/*
 * Builds a form and its components from a key file: the first group is the form, each later one a
 * component named after its group. LoadLayout fetches the text from the program's resources for
 * LoadLayoutText, which makes the components through LayoutClasses factories and sets their
 * parents, while ApplyKeys passes the remaining keys to SetEvent or SetProperty. Values are read
 * through LayoutValue, whose typed readers throw LayoutError for text they cannot take. The form
 * takes the components over only after the last group has been read; then Loaded runs on each, and
 * on the form last.
 */
#include "platform/Layout.h"

#include <gio/gio.h>

#include "platform/ComboBoxEx.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/Skin.h"

namespace {

struct KeyFile {
    GKeyFile* file = g_key_file_new();
    ~KeyFile() { g_key_file_free(file); }
};

// One GLib call fills both items and length. g_strfreev accepts null, so a list whose call failed
// needs no special case.
struct Strv {
    gchar** items = nullptr;
    gsize length = 0;
    ~Strv() { g_strfreev(items); }
};

std::string TakeString(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// LayoutValue

void LayoutValue::Fail(const std::string& what) const {
    // Always throws, which is why the readers below can end in a call to it without returning a
    // value. A message reads: layout [Name] Width: "12px" is not a whole number.
    throw LayoutError("layout [" + m_group + "] " + m_key + ": " + what);
}

std::string LayoutValue::String() const {
    GError* error = nullptr;
    gchar* text = g_key_file_get_string(m_file, m_group.c_str(), m_key.c_str(), &error);
    if (error) {
        // The message is copied and the error freed first, because Fail leaves by an exception.
        const std::string message = error->message;
        g_error_free(error);
        Fail(message);
    }
    return TakeString(text);
}

int LayoutValue::Int() const {
    const std::string text = String();
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used, 10);
        // stoi stops quietly at the first character that does not fit: "12px" gives 12 with used 2
        // of 4, and is refused here. Empty and out-of-range text make stoi throw; all three cases
        // end in the Fail below, outside the try so that its LayoutError is not swallowed.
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
    Strv list;
    list.items =
        g_key_file_get_string_list(m_file, m_group.c_str(), m_key.c_str(), &list.length, &error);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        Fail(message);
    }
    std::vector<std::string> result;
    for (gsize i = 0; i < list.length; ++i)
        result.emplace_back(list.items[i]);
    return result;
}

std::vector<int> LayoutValue::IntList() const {
    std::vector<int> result;
    for (const std::string& item : StringList()) {
        try {
            std::size_t used = 0;
            result.push_back(std::stoi(item, &used, 10));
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
    // Any other colour is a decimal number. "0x10" fails, since base 10 reads the 0 and stops at
    // the x.
    return Int();
}

TFontStyles LayoutValue::FontStyles() const {
    // Names are gathered as bits, so a repeated name changes nothing and the order in the file
    // does not matter. "fsBold;fsItalic" sets two bits, and the loop below adds those two styles.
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

// Null when the value was made without a resolver or the name is not known. While a layout loads,
// only components whose groups have already been started are found, so a group must come after
// those it refers to; the form itself is not found.
TComponent* LayoutValue::FindComponent() const {
    return m_resolver ? m_resolver(String()) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Classes and helpers

const LayoutClasses::Factory* LayoutClasses::Find(const std::string& className) const {
    auto it = m_factories.find(className);
    return it == m_factories.end() ? nullptr : &it->second;
}

// The names are what a layout's Class key is matched against. The form's class is not among them,
// because the form exists before its layout is read.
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

TNotifyEvent NotifyHandler(std::string_view event, const std::any& handler) {
    // The pointer form of any_cast gives null for another type instead of throwing. The type must
    // match exactly: a bare lambda stored in the any is refused. ApplyKeys adds the group and key
    // to the error.
    if (auto notify = std::any_cast<TNotifyEvent>(&handler))
        return *notify;
    throw LayoutError("the handler bound to " + std::string(event) + " is not a notify event");
}

bool FontProperty(TControl& control, TFont& font, std::string_view prefix, std::string_view key,
                  const LayoutValue& value) {
    // False leaves the key to the caller's other cases. With the prefix "Font.", the font is asked
    // for what follows the dot.
    if (!key.starts_with(prefix) || !font.SetProperty(key.substr(prefix.size()), value))
        return false;
    // TForm::Loaded overwrites the font of controls that still have ParentFont set, so one font
    // key in the layout is enough to keep a control's own font.
    control.SetParentFont(false);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

namespace {

void ApplyKeys(GKeyFile* file, const std::string& group, TComponent& component,
               const LayoutHandlers& handlers, const LayoutValue::Resolver& resolver) {
    Strv keys;
    GError* error = nullptr;
    keys.items = g_key_file_get_keys(file, group.c_str(), &keys.length, &error);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        throw LayoutError("layout [" + group + "]: " + message);
    }
    for (gsize i = 0; i < keys.length; ++i) {
        const std::string key = keys.items[i];
        if (key == "Class" || key == "Parent")
            continue;
        const LayoutValue value(file, group, key, resolver);
        // An event is "On" followed by a capital: "OnCreate" is one, "Only" would be a property.
        // The size test comes first, so that key[2] is a character of the key.
        if (key.size() > 2 && key.starts_with("On") && std::isupper(key[2])) {
            const std::string handlerName = value.String();
            auto handler = handlers.find(handlerName);
            if (handler == handlers.end())
                value.Fail("unknown handler " + handlerName);
            bool bound = false;
            try {
                bound = component.SetEvent(key, handler->second);
            } catch (const LayoutError& e) {
                value.Fail(e.what());
            }
            if (!bound)
                value.Fail(std::string("unknown event of ") + component.ClassName());
        } else if (!component.SetProperty(key, value)) {
            value.Fail(std::string("unknown property of ") + component.ClassName());
        }
    }
}

} // namespace

void LoadLayout(TForm& form, const std::string& resourcePath, const LayoutClasses& classes,
                const LayoutHandlers& handlers) {
    GError* error = nullptr;
    GBytes* bytes =
        g_resources_lookup_data(resourcePath.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!bytes) {
        const std::string message = error ? error->message : "not found";
        g_clear_error(&error);
        throw LayoutError("layout " + resourcePath + ": " + message);
    }
    gsize size = 0;
    const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes, &size));
    // Copied because the data belongs to bytes, which is released before parsing.
    const std::string text(data, size);
    g_bytes_unref(bytes);
    LoadLayoutText(form, resourcePath, text, classes, handlers);
}

void LoadLayoutText(TForm& form, const std::string& resourcePath, std::string_view text,
                    const LayoutClasses& classes, const LayoutHandlers& handlers) {
    GError* error = nullptr;
    KeyFile file;
    if (!g_key_file_load_from_data(file.file, text.data(), text.size(), G_KEY_FILE_NONE, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        throw LayoutError("layout " + resourcePath + ": " + message);
    }

    Strv groups;
    groups.items = g_key_file_get_groups(file.file, &groups.length);
    if (groups.length == 0)
        throw LayoutError("layout " + resourcePath + ": no groups");

    // Until everything has loaded the components belong to this function, so that a broken
    // layout leaves nothing of itself behind; children go before their parents.
    struct Created : std::vector<std::unique_ptr<TComponent>> {
        // A vector does not promise the order in which it destroys its elements, so they are
        // popped from the back. After a successful load only null pointers are left here.
        ~Created() {
            while (!empty())
                pop_back();
        }
    } created;
    // Does not know the form, so the code below compares with the form's name separately.
    const LayoutValue::Resolver resolver = [&](const std::string& name) -> TComponent* {
        for (auto& c : created)
            if (c->Name() == name)
                return c.get();
        return nullptr;
    };

    const std::string formGroup = groups.items[0];
    if (formGroup != form.Name())
        throw LayoutError("layout " + resourcePath + ": the first group [" + formGroup +
                          "] is not the form " + form.Name());
    const LayoutValue formClass(file.file, formGroup, "Class");
    if (formClass.String() != form.ClassName())
        formClass.Fail("the form is of class " + std::string(form.ClassName()));
    if (g_key_file_has_key(file.file, formGroup.c_str(), "Parent", nullptr))
        LayoutValue(file.file, formGroup, "Parent").Fail("a form has no parent");
    ApplyKeys(file.file, formGroup, form, handlers, resolver);

    for (gsize i = 1; i < groups.length; ++i) {
        const std::string group = groups.items[i];
        if (group == form.Name() || resolver(group))
            throw LayoutError("layout [" + group + "]: the name is taken");
        const LayoutValue classValue(file.file, group, "Class");
        const std::string className = classValue.String();
        const LayoutClasses::Factory* factory = classes.Find(className);
        if (!factory)
            classValue.Fail("unknown class " + className);
        auto component = (*factory)(group);
        if (g_key_file_has_key(file.file, group.c_str(), "Parent", nullptr)) {
            const LayoutValue parentValue(file.file, group, "Parent");
            const std::string parentName = parentValue.String();
            auto control = dynamic_cast<TControl*>(component.get());
            if (!control)
                parentValue.Fail(className + " has no place on the screen");
            // The parent must be the form or a windowed control from an earlier group. Creation
            // order therefore puts parents before children, and TForm::ReleaseComponents relies on
            // that when it releases in reverse.
            TWinControl* parent = parentName == form.Name()
                                      ? static_cast<TWinControl*>(&form)
                                      : dynamic_cast<TWinControl*>(resolver(parentName));
            if (!parent)
                parentValue.Fail("unknown parent " + parentName);
            control->SetParent(parent);
        } else if (dynamic_cast<TControl*>(component.get())) {
            throw LayoutError("layout [" + group + "]: a control needs a Parent");
        }
        // Stored before its keys are applied, so that a bad key releases it in order with the
        // others.
        created.push_back(std::move(component));
        ApplyKeys(file.file, group, *created.back(), handlers, resolver);
    }

    // Moving leaves null pointers in created, so the resolver must not be called from here on.
    for (auto& component : created)
        form.Adopt(std::move(component));
    // Loaded waits until the form owns all components, since TForm::Loaded walks them to hand out
    // its font and apply the active skins. It runs last, after each control has finished its own
    // loading.
    for (const auto& component : form.Components())
        component->Loaded();
    form.Loaded();
}
