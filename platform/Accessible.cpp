/*
 * Registers two ATK accessible classes and makes an event box and a frame use them through
 * glibmm's extra class initialisers. The event box keeps a bare pointer to its TAccessibleSource
 * on the GTK widget. The overridden ATK queries go from the accessible to the widget and on to
 * that source, and fall back on GTK's container accessible when there is none. A requested click
 * takes the same path, but runs later from the main loop. The frame needs no source: its
 * accessible answers by whether the widget is mapped, and mapping or unmapping announces the
 * change.
 */
#include "platform/Accessible.h"

#include <gtk/gtk-a11y.h>

#include "platform/Application.h"

namespace sorvane::platform {

namespace {

constexpr const char* SourceKey = "sv-accessible-source";

struct SvAccessible {
    GtkContainerAccessible parent;
};
struct SvAccessibleClass {
    GtkContainerAccessibleClass parent_class;
};

GType sv_accessible_get_type();
// The type macro below names this function in the code it generates, so the declaration has to
// come first.
void sv_accessible_action_init(AtkActionIface* iface);

// The macro also defines sv_accessible_parent_class, through which the handlers reach GTK's own
// answers, and expects the two init functions under exactly these names.
G_DEFINE_TYPE_WITH_CODE(SvAccessible, sv_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, sv_accessible_action_init))

TAccessibleSource* SourceOf(gpointer accessible) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
    // A client can hold the accessible longer than the widget lives; the widget is then null.
    if (!widget)
        return nullptr;
    auto* source = static_cast<TAccessibleSource*>(g_object_get_data(G_OBJECT(widget), SourceKey));
    // ATK_ROLE_INVALID counts as having no source, so the box reads as a plain container with its
    // children. The role is asked on each query, so a source may switch between the two.
    return source && source->AccessibleRole() != ATK_ROLE_INVALID ? source : nullptr;
}

const gchar* GetName(AtkObject* object) {
    TAccessibleSource* source = SourceOf(object);
    if (!source)
        return ATK_OBJECT_CLASS(sv_accessible_parent_class)->get_name(object);
    // ATK hands out the name without a copy; the object keeps it until the next question.
    auto* name = new std::string(source->AccessibleName());
    // Storing under the same key deletes the previous string, and the last one goes with the
    // object.
    g_object_set_data_full(G_OBJECT(object), "sv-name", name,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    return name->c_str();
}

AtkRole GetRole(AtkObject* object) {
    TAccessibleSource* source = SourceOf(object);
    return source ? source->AccessibleRole()
                  : ATK_OBJECT_CLASS(sv_accessible_parent_class)->get_role(object);
}

AtkStateSet* RefStateSet(AtkObject* object) {
    AtkStateSet* states = ATK_OBJECT_CLASS(sv_accessible_parent_class)->ref_state_set(object);
    // Both states depend on the action: a source without one is not reported as selected, whatever
    // AccessibleSelected says.
    if (TAccessibleSource* source = SourceOf(object); source && source->HasAccessibleAction()) {
        atk_state_set_add_state(states, ATK_STATE_SELECTABLE);
        if (source->AccessibleSelected())
            atk_state_set_add_state(states, ATK_STATE_SELECTED);
    }
    return states;
}

// Must agree with RefChild: both treat the box as a leaf under the same condition.
gint GetNChildren(AtkObject* object) {
    return SourceOf(object) ? 0
                            : ATK_OBJECT_CLASS(sv_accessible_parent_class)->get_n_children(object);
}

AtkObject* RefChild(AtkObject* object, gint index) {
    return SourceOf(object)
               ? nullptr
               : ATK_OBJECT_CLASS(sv_accessible_parent_class)->ref_child(object, index);
}

void sv_accessible_class_init(SvAccessibleClass* klass) {
    AtkObjectClass* object = ATK_OBJECT_CLASS(klass);
    object->get_name = GetName;
    object->get_role = GetRole;
    object->ref_state_set = RefStateSet;
    object->get_n_children = GetNChildren;
    object->ref_child = RefChild;
}

void sv_accessible_init(SvAccessible*) {}

gint GetNActions(AtkAction* action) {
    TAccessibleSource* source = SourceOf(action);
    return source && source->HasAccessibleAction() ? 1 : 0;
}

gboolean DoAction(AtkAction* action, gint index) {
    if (index != 0 || GetNActions(action) == 0)
        return FALSE;
    // As GTK's own buttons do: the action runs from the main loop, after the request returns.
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(action));
    // The idle source holds a reference to the widget until the callback is done, so the pointer
    // stays valid even if the box is destroyed first.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            // Looked up again and not captured: the box's destructor may have cleared the key
            // since the request, and the action may be gone too.
            auto* source =
                static_cast<TAccessibleSource*>(g_object_get_data(G_OBJECT(data), SourceKey));
            if (source && source->HasAccessibleAction())
                RunGuarded([&] { source->AccessibleAction(); });
            return G_SOURCE_REMOVE;
        },
        g_object_ref(widget), g_object_unref);
    // Says that the click was accepted, not that it has run.
    return TRUE;
}

const gchar* GetActionName(AtkAction* action, gint index) {
    return index == 0 && GetNActions(action) ? "click" : nullptr;
}

const gchar* GetActionLocalizedName(AtkAction* action, gint index) {
    return index == 0 && GetNActions(action) ? "点击" : nullptr;
}

void sv_accessible_action_init(AtkActionIface* iface) {
    iface->do_action = DoAction;
    iface->get_n_actions = GetNActions;
    iface->get_name = GetActionName;
    iface->get_localized_name = GetActionLocalizedName;
}

// GTK takes the accessible type per widget class, so it is set while the class is being
// initialised, before a widget of it can create its accessible.
void InitBoxClass(void* klass, void*) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), sv_accessible_get_type());
}

// The frame's accessible: no children while the frame is not mapped.
struct SvFrameAccessible {
    GtkFrameAccessible parent;
};
struct SvFrameAccessibleClass {
    GtkFrameAccessibleClass parent_class;
};

GType sv_frame_accessible_get_type();
G_DEFINE_TYPE(SvFrameAccessible, sv_frame_accessible, GTK_TYPE_FRAME_ACCESSIBLE)

bool FrameShown(AtkObject* object) {
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    // Mapped and not merely visible: a frame inside a hidden panel keeps its own visible flag.
    return widget && gtk_widget_get_mapped(widget);
}

gint FrameNChildren(AtkObject* object) {
    return FrameShown(object)
               ? ATK_OBJECT_CLASS(sv_frame_accessible_parent_class)->get_n_children(object)
               : 0;
}

AtkObject* FrameRefChild(AtkObject* object, gint index) {
    return FrameShown(object)
               ? ATK_OBJECT_CLASS(sv_frame_accessible_parent_class)->ref_child(object, index)
               : nullptr;
}

void sv_frame_accessible_class_init(SvFrameAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->get_n_children = FrameNChildren;
    ATK_OBJECT_CLASS(klass)->ref_child = FrameRefChild;
}

void sv_frame_accessible_init(SvFrameAccessible*) {}

void InitFrameClass(void* klass, void*) {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), sv_frame_accessible_get_type());
}

} // namespace

AccessibleEventBoxInit::AccessibleEventBoxInit() : Glib::ExtraClassInit(InitBoxClass) {}

// The type name makes glibmm register a GType of its own, on which the extra class init runs;
// GTK's stock event box class stays unchanged. The source is not owned.
AccessibleEventBox::AccessibleEventBox(TAccessibleSource& source)
    : Glib::ObjectBase("SvAccessibleEventBox"), Gtk::EventBox() {
    g_object_set_data(G_OBJECT(gobj()), SourceKey, &source);
}

AccessibleEventBox::~AccessibleEventBox() {
    // An accessible that a screen reader still holds must not reach a source that is gone.
    g_object_set_data(G_OBJECT(gobj()), SourceKey, nullptr);
}

// Call it once the source already gives the new answer, since that answer is read here and sent
// along.
void AccessibleEventBox::SelectedChanged() {
    auto* source = static_cast<TAccessibleSource*>(g_object_get_data(G_OBJECT(gobj()), SourceKey));
    if (source)
        atk_object_notify_state_change(gtk_widget_get_accessible(GTK_WIDGET(gobj())),
                                       ATK_STATE_SELECTED, source->AccessibleSelected());
}

AccessibleFrameInit::AccessibleFrameInit() : Glib::ExtraClassInit(InitFrameClass) {}

AccessibleFrame::AccessibleFrame() : Glib::ObjectBase("SvAccessibleFrame"), Gtk::Frame() {}

void AccessibleFrame::on_map() {
    // The base class goes first, so that a listener asking back during the signal already finds
    // the child. In on_unmap the same order makes it find none.
    Gtk::Frame::on_map();
    ChildrenChanged("children-changed::add");
}

void AccessibleFrame::on_unmap() {
    Gtk::Frame::on_unmap();
    ChildrenChanged("children-changed::remove");
}

// The signal carries the child's position, 0, and its accessible; an empty frame has nothing to
// announce.
void AccessibleFrame::ChildrenChanged(const char* detail) {
    Gtk::Widget* child = get_child();
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(gobj()));
    if (child && accessible)
        g_signal_emit_by_name(accessible, detail, 0, gtk_widget_get_accessible(child->gobj()));
}

} // namespace sorvane::platform
