// The browser control's own dispatch: the program's calls to the control
// (Navigate, Document, the kiosk's alternate page, forgetting a visitor, the
// page process's ceiling and end) checked and handed to the view's owner,
// and the object that stands for a frame in BeforeNavigate2.
#pragma once
#include "platform/gtk/page_script.h"

#include <memory>

namespace nilo::gtk {

// The members of the control that change the view itself rather than what
// it shows: the peer carries them out.
class ViewOwner {
public:
    virtual ~ViewOwner() = default;
    virtual void ForgetVisitor() = 0;
    virtual void SetPageMemoryLimit(int mebibytes) = 0;
    virtual void EndPageProcess() = 0;
    virtual void Navigate(const std::string& uri) = 0;
};

// The control's own dispatch. The owner lives as long as the state's view
// is set.
class BrowserDispatch : public IDispatch {
public:
    BrowserDispatch(std::weak_ptr<ViewState> state, ViewOwner& owner) : m_state(std::move(state)), m_owner(owner) {}

    HRESULT Invoke(DISPID dispid, LCID, WORD flags, DISPPARAMS& params, Variant* result, EXCEPINFO*,
                   UINT* argErr) override;

private:
    std::weak_ptr<ViewState> m_state;
    ViewOwner& m_owner;
};

}  // namespace nilo::gtk
