#pragma once

#include <webkit2/webkit2.h>

namespace sorvane::browser {

// The engine's switch for GL compositing, set for the engine only (PrepareEngine).
inline constexpr const char* EngineCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";

WebKitWebContext* EngineContext();

} // namespace sorvane::browser
