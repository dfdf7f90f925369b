#include "platform/LayoutReader.h"

#include <cctype>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "platform/ComboBoxEx.h"
#include "platform/Controls.h"
#include "platform/Form.h"
#include "platform/GLibHandles.h"
#include "platform/LayoutClasses.h"
#include "platform/LayoutValue.h"
#include "platform/Skin.h"

namespace sorvane::platform {

namespace glib = sorvane::glib;

namespace {

template <class T> bool Is(const TComponent& c) {
    return dynamic_cast<const T*>(&c) != nullptr;
}
bool Any(const TComponent&) {
    return true;
}
// A font of its own: "Font." (or "DefaultFont." on a skinned label).
bool WithFont(const TComponent& c) {
    auto control = dynamic_cast<TControl*>(const_cast<TComponent*>(&c));
    return control && (control->ControlFont() || Is<TForm>(c) || Is<TbsSkinStdLabel>(c));
}
void Charset(const LayoutValue& v) {
    v.Ident<int>({{"DEFAULT_CHARSET", 1}});
}
void Pitch(const LayoutValue& v) {
    v.Ident<int>({{"fpDefault", 0}, {"fpVariable", 1}, {"fpFixed", 2}});
}
void Int(const LayoutValue& v) {
    v.Int();
}
void Bool(const LayoutValue& v) {
    v.Bool();
}
void String(const LayoutValue& v) {
    v.String();
}

// Stored values that mean nothing on this desktop. They are read as what they are, so that a
// broken one is still an error, and dropped.
struct Unused {
    bool (*of)(const TComponent&);
    std::string_view key;
    void (*read)(const LayoutValue&);
};
const Unused UnusedValues[] = {
    // The window is drawn by its skin, is never resized and is placed by the program; its layout
    // is not rescaled by font metrics (GTK's scale factor applies to the whole window instead).
    {Is<TForm>, "Color", [](const LayoutValue& v) { v.Color(); }},
    {Is<TForm>, "BorderStyle",
     [](const LayoutValue& v) {
         v.Ident<int>({{"bsSingle", 0}, {"bsSizeable", 1}});
     }},
    {Is<TForm>, "Position",
     [](const LayoutValue& v) {
         v.Ident<int>({{"poDesigned", 0}});
     }},
    {Is<TForm>, "PixelsPerInch", Int},
    {Is<TForm>, "TextHeight", Int},
    // UTF-8 throughout: there is no character set to select, and the face names its own pitch.
    {WithFont, "Font.Charset", Charset},
    {WithFont, "Font.Pitch", Pitch},
    {WithFont, "DefaultFont.Charset", Charset},
    {WithFont, "DefaultFont.Pitch", Pitch},
    {Is<TPanel>, "BevelOuter",
     [](const LayoutValue& v) {
         v.Ident<int>({{"bvNone", 0}});
     }},
    {Is<TLabel>, "ShowHint", Bool}, // no control of this window has a hint
    // A skinned label is sized to its caption and drawn without skin data.
    {Is<TbsSkinStdLabel>, "Width", Int},
    {Is<TbsSkinStdLabel>, "Height", Int},
    {Is<TbsSkinStdLabel>, "UseSkinFont", Bool},
    {Is<TbsSkinStdLabel>, "UseSkinColor", Bool},
    {Is<TbsSkinStdLabel>, "SkinDataName", String},
    {Is<TbsSkinStdLabel>, "EllipsType",
     [](const LayoutValue& v) {
         v.Ident<int>({{"bsetNone", 0}});
     }},
    // The desktop's input method serves every text field; none is picked per control.
    {Is<TEdit>, "ImeName", String},
    {Is<TComboBoxEx>, "ImeName", String},
    {Is<TImageList>, "Masked", Bool}, // the pictures' alpha is their mask
    // The skin's preview, menus and its stored form.
    {Is<TSkinData>, "SkinFormtype",
     [](const LayoutValue& v) {
         v.Ident<int>({{"sfMainform", 0}});
     }},
    {Is<TSkinData>, "Options", [](const LayoutValue& v) { v.StringList(); }},
    {Is<TSkinData>, "MenuUpdate", Bool},
    {Is<TSkinData>, "MenuMerge", Bool},
    {Is<TSkinData>, "Version", String},
    {Is<TSkinData>, "SkinStore", String},
    // The stored state of an embedded control: its size comes from the layout, like any other's.
    {Any, "ControlData.Extent",
     [](const LayoutValue& v) {
         if (v.IntList().size() != 2)
             v.Fail("needs two numbers, the width and height in HIMETRIC");
     }},
    {Any, "ControlData.Flags", Int},
};

bool DropUnused(const TComponent& component, std::string_view key, const LayoutValue& value) {
    for (const Unused& u : UnusedValues)
        if (u.key == key && u.of(component)) {
            u.read(value);
            return true;
        }
    return false;
}

void ApplyKeys(GKeyFile* file, const std::string& group, TComponent& component,
               const LayoutHandlers& handlers, const LayoutValue::Resolver& resolver) {
    GError* error = nullptr;
    gsize length = 0;
    const glib::Strv keys(g_key_file_get_keys(file, group.c_str(), &length, &error));
    glib::ThrowIf<LayoutError>(error, "layout [" + group + "]: ");
    for (gsize i = 0; i < length; ++i) {
        const std::string key = keys.get()[i];
        if (key == "Class" || key == "Parent")
            continue;
        const LayoutValue value(file, group, key, resolver);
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
        } else if (!DropUnused(component, key, value) && !component.SetProperty(key, value)) {
            value.Fail(std::string("unknown property of ") + component.ClassName());
        }
    }
}

} // namespace

void LoadLayout(TForm& form, const std::string& resourcePath, const LayoutClasses& classes,
                const LayoutHandlers& handlers) {
    const std::string where = "layout " + resourcePath + ": ";
    GError* error = nullptr;
    const std::unique_ptr<GBytes, glib::Deleter<g_bytes_unref>> bytes(
        g_resources_lookup_data(resourcePath.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error));
    glib::ThrowIf<LayoutError>(error, where);
    if (!bytes)
        throw LayoutError(where + "not found");
    gsize size = 0;
    const auto* data = static_cast<const gchar*>(g_bytes_get_data(bytes.get(), &size));
    LoadLayoutText(form, resourcePath, std::string_view(data, size), classes, handlers);
}

void LoadLayoutText(TForm& form, const std::string& resourcePath, std::string_view text,
                    const LayoutClasses& classes, const LayoutHandlers& handlers) {
    const std::string where = "layout " + resourcePath + ": ";
    const glib::KeyFile keyFile(g_key_file_new());
    GKeyFile* const file = keyFile.get();
    GError* error = nullptr;
    g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, &error);
    glib::ThrowIf<LayoutError>(error, where);

    gsize groupCount = 0;
    const glib::Strv groupList(g_key_file_get_groups(file, &groupCount));
    gchar** const groups = groupList.get();
    if (groupCount == 0)
        throw LayoutError(where + "no groups");

    // Until everything has loaded the components belong to this function, so that a broken
    // layout leaves nothing of itself behind; children go before their parents.
    struct Created : std::vector<std::unique_ptr<TComponent>> {
        ~Created() {
            while (!empty())
                pop_back();
        }
    } created;
    const LayoutValue::Resolver resolver = [&](const std::string& name) -> TComponent* {
        for (auto& c : created)
            if (c->Name() == name)
                return c.get();
        return nullptr;
    };

    const std::string formGroup = groups[0];
    if (formGroup != form.Name())
        throw LayoutError(where + "the first group [" + formGroup + "] is not the form " +
                          form.Name());
    const LayoutValue formClass(file, formGroup, "Class");
    if (formClass.String() != form.ClassName())
        formClass.Fail("the form is of class " + std::string(form.ClassName()));
    if (g_key_file_has_key(file, formGroup.c_str(), "Parent", nullptr))
        LayoutValue(file, formGroup, "Parent").Fail("a form has no parent");
    ApplyKeys(file, formGroup, form, handlers, resolver);

    for (gsize i = 1; i < groupCount; ++i) {
        const std::string group = groups[i];
        if (group == form.Name() || resolver(group))
            throw LayoutError("layout [" + group + "]: the name is taken");
        const LayoutValue classValue(file, group, "Class");
        const std::string className = classValue.String();
        const LayoutClasses::Factory* factory = classes.Find(className);
        if (!factory)
            classValue.Fail("unknown class " + className);
        auto component = (*factory)(group);
        if (g_key_file_has_key(file, group.c_str(), "Parent", nullptr)) {
            const LayoutValue parentValue(file, group, "Parent");
            const std::string parentName = parentValue.String();
            auto control = dynamic_cast<TControl*>(component.get());
            if (!control)
                parentValue.Fail(className + " has no place on the screen");
            TWinControl* parent = parentName == form.Name()
                                      ? static_cast<TWinControl*>(&form)
                                      : dynamic_cast<TWinControl*>(resolver(parentName));
            if (!parent)
                parentValue.Fail("unknown parent " + parentName);
            control->SetParent(parent);
        } else if (dynamic_cast<TControl*>(component.get())) {
            throw LayoutError("layout [" + group + "]: a control needs a Parent");
        }
        created.push_back(std::move(component));
        ApplyKeys(file, group, *created.back(), handlers, resolver);
    }

    for (auto& component : created)
        form.Adopt(std::move(component));
    for (const auto& component : form.Components())
        component->Loaded();
    form.Loaded();
}

} // namespace sorvane::platform
