#pragma once

#include <array>
#include <cstdint>

namespace sorvane::browser {

// What the user did in one view: each press of a mouse button or a key that reached it, and each
// search the user started for it. Whatever a page may do only at the user's word (a download, a
// print dialog, an address for the desktop: a new window for its browser, a mail or phone address
// for its own program) takes one action, and each kind of use at most one per action: one click
// lets a page open one window, not thirty.
class TUserActions {
public:
    enum Use { Download, Print, Desktop, UseCount };

    // A press or a key in the view's page.
    void Note() { ++m_count; }
    // A search that the user started for the view: an action in the view but not in its page,
    // whose answer may be a file to save and nothing more.
    void NoteSearch() {
        ++m_count;
        m_taken[Print] = m_taken[Desktop] = m_count;
    }
    // Whether the user has acted since this use last took an action; takes the action if so.
    bool Take(Use use) {
        if (m_taken[use] == m_count)
            return false;
        m_taken[use] = m_count;
        return true;
    }
    // The actions so far: a later count that differs means that the user acted in between.
    std::uint64_t Count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
    std::array<std::uint64_t, UseCount> m_taken{};
};

} // namespace sorvane::browser
