#include "platform/LayoutReader.h"

#include <cctype>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "platform/Form.h"
#include "platform/GLibHandles.h"
#include "platform/LayoutClasses.h"
#include "platform/LayoutValue.h"

namespace sorvane::platform {

namespace glib = sorvane::glib;

namespace {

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
        } else if (!component.SetProperty(key, value)) {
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
