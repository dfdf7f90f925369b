#pragma once

// What assistive technologies are told about controls that GTK has no widget of their kind for:
// a label that serves as a page tab, and a frame whose content must not be read while hidden.

#include <string>

#include <atk/atk.h>
#include <glibmm/extraclassinit.h>
#include <gtkmm.h>

namespace sorvane::platform {

// The control behind an AccessibleEventBox: its role, name and state, and its one action.
class TAccessibleSource {
public:
    virtual AtkRole AccessibleRole() const = 0;
    virtual std::string AccessibleName() const = 0;
    virtual bool AccessibleSelected() const = 0;
    // The action that assistive technologies may run on it ("click"), or none.
    virtual bool HasAccessibleAction() const = 0;
    virtual void AccessibleAction() = 0;

protected:
    ~TAccessibleSource() = default;
};

class AccessibleEventBoxInit : public Glib::ExtraClassInit {
protected:
    AccessibleEventBoxInit();
};

// An event box whose accessible asks its source. While the source has a role of its own the
// accessible is a leaf: the box's children are how it looks, not what it is.
class AccessibleEventBox : public AccessibleEventBoxInit, public Gtk::EventBox {
public:
    explicit AccessibleEventBox(TAccessibleSource& source);
    ~AccessibleEventBox() override;
    // Tells assistive technologies that the source's selected state changed.
    void SelectedChanged();
};

class AccessibleFrameInit : public Glib::ExtraClassInit {
protected:
    AccessibleFrameInit();
};

// A frame whose content leaves the accessibility tree while the frame is not on the screen. A
// web view reports its page from the web process, which knows nothing of a hidden panel: the
// page would read as showing there.
class AccessibleFrame : public AccessibleFrameInit, public Gtk::Frame {
public:
    AccessibleFrame();

protected:
    void on_map() override;
    void on_unmap() override;

private:
    void ChildrenChanged(const char* detail);
};

} // namespace sorvane::platform
