#pragma once

#include <functional>

#include <webkit2/webkit2.h>

namespace sorvane::browser {

// Tells when the document of the view's main frame has been parsed and drawn: what it still
// loads then are its sub-resources (pictures, scripts on the side, frames), which may take their
// time or never come. Once per document; a document that the view has left says nothing more.
class TDocumentDrawn {
public:
    TDocumentDrawn(WebKitWebView* view, std::function<void()> drawn);
    ~TDocumentDrawn();
    TDocumentDrawn(const TDocumentDrawn&) = delete;
    TDocumentDrawn& operator=(const TDocumentDrawn&) = delete;

private:
    void HandleLoadChanged(WebKitLoadEvent event);
    void HandleDrawn(WebKitJavascriptResult*);

    WebKitWebView* m_view;
    WebKitUserContentManager* m_content;
    std::function<void()> m_drawn;
    bool m_told = true; // this document has been told, or the view has none yet
};

} // namespace sorvane::browser
