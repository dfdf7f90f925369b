#pragma once

namespace sorvane::browser {

// The engine runs each web process in a sandbox (bubblewrap), which a program without root
// rights sets up in an unprivileged user namespace. Where the system allows none (a plain chroot,
// many containers) the engine cannot start a web process and aborts the whole program, so check
// first, before the engine starts. Throws std::runtime_error, saying why, when the sandbox cannot
// start here; returns when it can, or when the engine will not need a user namespace of ours.
void RequireEngineSandbox();

} // namespace sorvane::browser
