#pragma once

namespace sorvane::platform {

// Whether the program is handling the user's own input on one of its controls (a click on a
// button or a tab label), so that what the handler starts meanwhile, such as a search, counts as
// the user's doing.
class TUserInput {
public:
    // Marks the handling of the user's input for as long as it lives.
    class Scope {
    public:
        Scope() { ++s_depth; }
        ~Scope() { --s_depth; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };
    static bool Handling() { return s_depth > 0; }

private:
    static inline int s_depth = 0;
};

} // namespace sorvane::platform
