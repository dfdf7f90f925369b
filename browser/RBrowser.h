#pragma once

#include "browser/DocHostUIHandler.h"
#include "browser/WebBrowser.h"

// The browser of the start page: a plain browser that also answers the engine's host questions,
// so that the engine shows none of its own interface there. Every answer is constant.
class TRestrictedWebBrowser : public TWebBrowser, public IDocHostUIHandler {
public:
    using TWebBrowser::TWebBrowser;
    const char* ClassName() const override { return "TRestrictedWebBrowser"; }

    HRESULT ShowContextMenu(DWORD dwID, POINT* ppt, IUnknown* pcmdtReserved,
                            IDispatch* pdispReserved) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* pInfo) override;
    HRESULT ShowUI(DWORD dwID, IOleInPlaceActiveObject* pActiveObject,
                   IOleCommandTarget* pCommandTarget, IOleInPlaceFrame* pFrame,
                   IOleInPlaceUIWindow* pDoc) override;
    HRESULT HideUI() override;
    HRESULT UpdateUI() override;
    HRESULT EnableModeless(bool fEnable) override;
    HRESULT OnDocWindowActivate(bool fActivate) override;
    HRESULT OnFrameWindowActivate(bool fActivate) override;
    HRESULT ResizeBorder(const RECT* prcBorder, IOleInPlaceUIWindow* pUIWindow,
                         bool fRameWindow) override;
    HRESULT TranslateAccelerator(const MSG* lpMsg, const GUID* pguidCmdGroup,
                                 DWORD nCmdID) override;
    HRESULT GetOptionKeyPath(OLECHAR** pchKey, DWORD dw) override;
    HRESULT GetDropTarget(IDropTarget* pDropTarget, IDropTarget** ppDropTarget) override;
    HRESULT GetExternal(IDispatch** ppDispatch) override;
    HRESULT TranslateUrl(DWORD dwTranslate, const OLECHAR* pchURLIn, OLECHAR** ppchURLOut) override;
    HRESULT FilterDataObject(IDataObject* pDO, IDataObject** ppDORet) override;
};
