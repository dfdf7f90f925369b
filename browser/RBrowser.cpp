#include "browser/RBrowser.h"

namespace sorvane::browser {

using namespace host;

// Out pointers are written only when the engine gives them.

// The host shows its own menu, which is none.
HRESULT TRestrictedWebBrowser::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    return S_OK;
}

HRESULT TRestrictedWebBrowser::GetHostInfo(DOCHOSTUIINFO* pInfo) {
    // The size written is that of the three fields set here; the style sheet and namespace
    // pointers after them stay as the engine passed them.
    pInfo->cbSize = 12;
    pInfo->dwFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_THEME;
    pInfo->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT TRestrictedWebBrowser::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*,
                                      IOleInPlaceFrame*, IOleInPlaceUIWindow*) {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::HideUI() {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::UpdateUI() {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::EnableModeless(bool) {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::OnDocWindowActivate(bool) {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::OnFrameWindowActivate(bool) {
    return S_OK;
}
HRESULT TRestrictedWebBrowser::ResizeBorder(const RECT*, IOleInPlaceUIWindow*, bool) {
    return S_OK;
}

// F5 pressed, with any modifier but Alt (which makes a system key), is taken; every other key
// goes on to the page.
HRESULT TRestrictedWebBrowser::TranslateAccelerator(const MSG* lpMsg, const GUID*, DWORD) {
    return lpMsg->message == WM_KEYDOWN && lpMsg->wParam == VK_F5 ? S_OK : S_FALSE;
}

HRESULT TRestrictedWebBrowser::GetOptionKeyPath(OLECHAR** pchKey, DWORD) {
    if (pchKey)
        *pchKey = nullptr;
    return S_FALSE;
}

HRESULT TRestrictedWebBrowser::GetDropTarget(IDropTarget*, IDropTarget** ppDropTarget) {
    if (ppDropTarget)
        *ppDropTarget = nullptr;
    return E_NOTIMPL;
}

HRESULT TRestrictedWebBrowser::GetExternal(IDispatch** ppDispatch) {
    if (ppDispatch)
        *ppDispatch = nullptr;
    return S_FALSE;
}

HRESULT TRestrictedWebBrowser::TranslateUrl(DWORD, const OLECHAR*, OLECHAR** ppchURLOut) {
    if (ppchURLOut)
        *ppchURLOut = nullptr;
    return S_FALSE;
}

HRESULT TRestrictedWebBrowser::FilterDataObject(IDataObject*, IDataObject** ppDORet) {
    if (ppDORet)
        *ppDORet = nullptr;
    return S_FALSE;
}

} // namespace sorvane::browser
