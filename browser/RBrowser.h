#pragma once

#include "browser/DocHostUIHandler.h"
#include "browser/WebBrowser.h"

namespace sorvane::browser {

// The browser control is a component of the platform's layer.
using namespace sorvane::platform;

// The browser of the start page: a plain browser that also answers the engine's host questions,
// so that the engine shows none of its own interface there. Every answer is constant.
class TRestrictedWebBrowser : public TWebBrowser, public host::IDocHostUIHandler {
public:
    using TWebBrowser::TWebBrowser;
    const char* ClassName() const override { return "TRestrictedWebBrowser"; }

    host::HRESULT ShowContextMenu(host::DWORD dwID, host::POINT* ppt, host::IUnknown* pcmdtReserved,
                                  host::IDispatch* pdispReserved) override;
    host::HRESULT GetHostInfo(host::DOCHOSTUIINFO* pInfo) override;
    host::HRESULT ShowUI(host::DWORD dwID, host::IOleInPlaceActiveObject* pActiveObject,
                         host::IOleCommandTarget* pCommandTarget, host::IOleInPlaceFrame* pFrame,
                         host::IOleInPlaceUIWindow* pDoc) override;
    host::HRESULT HideUI() override;
    host::HRESULT UpdateUI() override;
    host::HRESULT EnableModeless(bool fEnable) override;
    host::HRESULT OnDocWindowActivate(bool fActivate) override;
    host::HRESULT OnFrameWindowActivate(bool fActivate) override;
    host::HRESULT ResizeBorder(const host::RECT* prcBorder, host::IOleInPlaceUIWindow* pUIWindow,
                               bool fRameWindow) override;
    host::HRESULT TranslateAccelerator(const host::MSG* lpMsg, const host::GUID* pguidCmdGroup,
                                       host::DWORD nCmdID) override;
    host::HRESULT GetOptionKeyPath(host::OLECHAR** pchKey, host::DWORD dw) override;
    host::HRESULT GetDropTarget(host::IDropTarget* pDropTarget,
                                host::IDropTarget** ppDropTarget) override;
    host::HRESULT GetExternal(host::IDispatch** ppDispatch) override;
    host::HRESULT TranslateUrl(host::DWORD dwTranslate, const host::OLECHAR* pchURLIn,
                               host::OLECHAR** ppchURLOut) override;
    host::HRESULT FilterDataObject(host::IDataObject* pDO, host::IDataObject** ppDORet) override;
};

} // namespace sorvane::browser
