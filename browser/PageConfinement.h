#pragma once

#include <webkit2/webkit2.h>

namespace sorvane::browser {

// What a page may not have at all, whatever the user does in it: the pointer, the screen, a place
// to keep a password sent in the clear, and the speakers while its view is out of sight. The
// pages come over plain HTTP; the window is a fixed-size guide with no use for any of these.
class TPageConfinement {
public:
    // The settings of a view that is yet to be made: no fullscreen for its pages.
    static void Configure(WebKitSettings* settings);

    // Watches the view, which outlives this object.
    explicit TPageConfinement(WebKitWebView* view);
    ~TPageConfinement();
    TPageConfinement(const TPageConfinement&) = delete;
    TPageConfinement& operator=(const TPageConfinement&) = delete;

private:
    // The view's signals (platform/Signals.h).
    bool HandlePermission(WebKitPermissionRequest* request);
    bool HandleEnterFullscreen();
    bool HandleAuthenticate(WebKitAuthenticationRequest* request);
    void HandleMapped();
    void HandleUnmapped();

    WebKitWebView* m_view; // weak: the browser that owns this object owns the view
};

} // namespace sorvane::browser
