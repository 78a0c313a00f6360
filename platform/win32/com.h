// The COM interfaces and automation types the control host uses, declared
// here from their documented layouts (vtable order and records), and a small
// reference holder. Only this backend includes it, after windows_api.h.
#pragma once
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace nilo::win32 {

// ---- automation types -------------------------------------------------------

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
using BSTR = wchar_t*;
using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using DISPID = LONG;
using SCODE = LONG;

// VT_BYREF is a flag added to a base type: VT_BYREF | VT_BOOL is 0x4000 | 11 = 0x400B, and the
// union then holds a pointer to the caller's value (pboolVal) instead of the value itself.
enum : VARTYPE {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
    VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
    VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23,
    VT_BYREF = 0x4000,
};
// True is -1, all bits set, so a VARIANT_BOOL compared with 1 or TRUE fails for a true value; test
// it against VARIANT_FALSE.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
// A property put passes the new value as a named argument with this id.
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_AMBIENT_USERMODE = -709;
// The value does not fit a signed 32-bit number, hence the cast; the high bit makes the result
// negative, which is what FAILED tests.
constexpr HRESULT DISP_E_MEMBERNOTFOUND_ = HRESULT(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND_ = HRESULT(0x80020004);
// A flag for VariantChangeType: an object is then not turned into a value by reading its default
// property.
constexpr unsigned short VARIANT_NOVALUEPROP = 1;

struct IUnknown;
struct IDispatch;

// VARIANT: a type tag, three reserved words and a value as large as the
// record form, two pointers: 16 bytes in a 32-bit process, 24 in a 64-bit one.
struct VARIANT {
    // Says which union member is live, so it must be set together with the value. VariantClear
    // goes by it: a VT_BSTR is freed, a VT_DISPATCH or VT_UNKNOWN released, and what a VT_BYREF
    // points to is left to its owner.
    VARTYPE vt;
    WORD wReserved1, wReserved2, wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        VARIANT_BOOL* pboolVal;
        VARIANT* pvarVal;
        void* byref;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};
// Arguments travel as arrays of VARIANT, so a wrong size would misplace each element after the
// first. The tag and reserved words take 8 bytes and the record two pointers: 8 + 8 = 16 or 8 + 16
// = 24. Without the record the union would be 8 bytes, and a 64-bit VARIANT would come out at 16.
static_assert(sizeof(VARIANT) == (sizeof(void*) == 4 ? 16 : 24), "VARIANT size");

// The arguments of one Invoke, stored last first: of five, the first is rgvarg[4] and the second
// rgvarg[3]. Named arguments stand at the front of the array, with their ids in rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANT* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by the called object when Invoke fails with an exception. The three strings then belong
// to the caller, which is what ExcepInfoHolder below takes care of.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT(WINAPI* pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};

// ---- interfaces -------------------------------------------------------------
// Methods in vtable order; no virtual destructor, so the layout is COM's.

#define NILO_COM_METHOD(name) virtual HRESULT WINAPI name

// The three slots each COM interface starts with. A method added, removed or moved in this or a
// derived declaration shifts the slots behind it, and a call would then run a different method of
// the control with the wrong arguments.
struct IUnknown {
    // On success *out carries a reference that the caller must release; ComPtr::PutVoid receives
    // it as owned.
    NILO_COM_METHOD(QueryInterface)(const GUID& iid, void** out) = 0;
    virtual ULONG WINAPI AddRef() = 0;
    virtual ULONG WINAPI Release() = 0;
};

// Slots 3 to 6, counted from 0, right after IUnknown's three. Interfaces that derive from this
// one, such as IHTMLDocument, go on at slot 7.
struct IDispatch : IUnknown {
    NILO_COM_METHOD(GetTypeInfoCount)(UINT* count) = 0;
    NILO_COM_METHOD(GetTypeInfo)(UINT index, LCID lcid, void** typeInfo) = 0;
    NILO_COM_METHOD(GetIDsOfNames)(const GUID& iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
    NILO_COM_METHOD(Invoke)(DISPID id, const GUID& iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* excep, UINT* argErr) = 0;
};

struct IOleWindow : IUnknown {
    NILO_COM_METHOD(GetWindow)(HWND* hwnd) = 0;
    NILO_COM_METHOD(ContextSensitiveHelp)(BOOL enter) = 0;
};

struct IOleInPlaceUIWindow : IOleWindow {
    NILO_COM_METHOD(GetBorder)(RECT* border) = 0;
    NILO_COM_METHOD(RequestBorderSpace)(const RECT* widths) = 0;
    NILO_COM_METHOD(SetBorderSpace)(const RECT* widths) = 0;
    NILO_COM_METHOD(SetActiveObject)(IUnknown* activeObject, LPCOLESTR name) = 0;
};

// The inheritance chain sets the slots: IUnknown has 0 to 2, IOleWindow 3 and 4,
// IOleInPlaceUIWindow 5 to 8, and this interface 9 to 14.
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    NILO_COM_METHOD(InsertMenus)(HMENU shared, void* widths) = 0;
    NILO_COM_METHOD(SetMenu)(HMENU shared, HGLOBAL oleMenu, HWND activeObject) = 0;
    NILO_COM_METHOD(RemoveMenus)(HMENU shared) = 0;
    NILO_COM_METHOD(SetStatusText)(LPCOLESTR text) = 0;
    NILO_COM_METHOD(EnableModeless)(BOOL enable) = 0;
    NILO_COM_METHOD(TranslateAccelerator)(MSG* msg, WORD id) = 0;
};

struct IOleClientSite : IUnknown {
    NILO_COM_METHOD(SaveObject)() = 0;
    // Where an interface or record is not declared here, void* takes its place. Pointers are
    // passed alike whatever they point to, so the call still matches the real signature.
    NILO_COM_METHOD(GetMoniker)(DWORD assign, DWORD which, void** moniker) = 0;
    NILO_COM_METHOD(GetContainer)(void** container) = 0;
    NILO_COM_METHOD(ShowObject)() = 0;
    NILO_COM_METHOD(OnShowWindow)(BOOL show) = 0;
    NILO_COM_METHOD(RequestNewObjectLayout)() = 0;
};

struct IOleInPlaceSite : IOleWindow {
    NILO_COM_METHOD(CanInPlaceActivate)() = 0;
    NILO_COM_METHOD(OnInPlaceActivate)() = 0;
    NILO_COM_METHOD(OnUIActivate)() = 0;
    // Called while the control is being activated in place. Frame and doc are handed over as
    // references the control releases, so the implementer must add one to each object it gives
    // out.
    NILO_COM_METHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                      OLEINPLACEFRAMEINFO* info) = 0;
    NILO_COM_METHOD(Scroll)(SIZE extent) = 0;
    NILO_COM_METHOD(OnUIDeactivate)(BOOL undoable) = 0;
    NILO_COM_METHOD(OnInPlaceDeactivate)() = 0;
    NILO_COM_METHOD(DiscardUndoState)() = 0;
    NILO_COM_METHOD(DeactivateAndUndo)() = 0;
    NILO_COM_METHOD(OnPosRectChange)(const RECT* pos) = 0;
};

// The control's side of the embedding. The site is set before DoVerb, because activation calls
// back into it; at the end come Close and then SetClientSite(nullptr), which makes the control let
// go of the site.
struct IOleObject : IUnknown {
    NILO_COM_METHOD(SetClientSite)(IOleClientSite* site) = 0;
    NILO_COM_METHOD(GetClientSite)(IOleClientSite** site) = 0;
    NILO_COM_METHOD(SetHostNames)(LPCOLESTR app, LPCOLESTR object) = 0;
    NILO_COM_METHOD(Close)(DWORD saveOption) = 0;
    NILO_COM_METHOD(SetMoniker)(DWORD which, void* moniker) = 0;
    NILO_COM_METHOD(GetMoniker)(DWORD assign, DWORD which, void** moniker) = 0;
    NILO_COM_METHOD(InitFromData)(void* data, BOOL creation, DWORD reserved) = 0;
    NILO_COM_METHOD(GetClipboardData)(DWORD reserved, void** data) = 0;
    // The verb is one of the OLEIVERB values below; pos is in the client coordinates of parent.
    NILO_COM_METHOD(DoVerb)(LONG verb, MSG* msg, IOleClientSite* site, LONG index, HWND parent, const RECT* pos) = 0;
    NILO_COM_METHOD(EnumVerbs)(void** verbs) = 0;
    NILO_COM_METHOD(Update)() = 0;
    NILO_COM_METHOD(IsUpToDate)() = 0;
    NILO_COM_METHOD(GetUserClassID)(GUID* clsid) = 0;
    NILO_COM_METHOD(GetUserType)(DWORD form, LPOLESTR* type) = 0;
    NILO_COM_METHOD(SetExtent)(DWORD aspect, SIZE* size) = 0;
    NILO_COM_METHOD(GetExtent)(DWORD aspect, SIZE* size) = 0;
    NILO_COM_METHOD(Advise)(void* sink, DWORD* connection) = 0;
    NILO_COM_METHOD(Unadvise)(DWORD connection) = 0;
    NILO_COM_METHOD(EnumAdvise)(void** advise) = 0;
    NILO_COM_METHOD(GetMiscStatus)(DWORD aspect, DWORD* status) = 0;
    NILO_COM_METHOD(SetColorScheme)(void* palette) = 0;
};

struct IOleInPlaceActiveObject : IOleWindow {
    // S_OK means the key was used and S_FALSE that it was not. SUCCEEDED is true for both, so
    // callers must compare with S_OK.
    NILO_COM_METHOD(TranslateAccelerator)(MSG* msg) = 0;
    NILO_COM_METHOD(OnFrameWindowActivate)(BOOL activate) = 0;
    NILO_COM_METHOD(OnDocWindowActivate)(BOOL activate) = 0;
    NILO_COM_METHOD(ResizeBorder)(const RECT* border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
    NILO_COM_METHOD(EnableModeless)(BOOL enable) = 0;
};

struct IOleInPlaceObject : IOleWindow {
    NILO_COM_METHOD(InPlaceDeactivate)() = 0;
    NILO_COM_METHOD(UIDeactivate)() = 0;
    // The control does not follow its host window's size by itself; the host calls this after each
    // resize, with both rectangles in client coordinates.
    NILO_COM_METHOD(SetObjectRects)(const RECT* pos, const RECT* clip) = 0;
    NILO_COM_METHOD(ReactivateAndUndo)() = 0;
};

// IStream's first members (ISequentialStream's, then Seek), the only ones
// called; the rest of its table is never reached through this declaration.
struct IStream : IUnknown {
    NILO_COM_METHOD(Read)(void* data, ULONG size, ULONG* read) = 0;
    NILO_COM_METHOD(Write)(const void* data, ULONG size, ULONG* written) = 0;
    // A stream just written stands at its end, so it must be moved back to 0 before a reader gets
    // it. The 64-bit move is passed by value and takes 8 bytes of the argument list, so its type
    // must not change.
    NILO_COM_METHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
};

struct IPersistStreamInit : IUnknown {
    NILO_COM_METHOD(GetClassID)(GUID* clsid) = 0;
    NILO_COM_METHOD(IsDirty)() = 0;
    // The stream is an IStream*. A fresh object is initialised by either this or InitNew.
    NILO_COM_METHOD(Load)(void* stream) = 0;
    NILO_COM_METHOD(Save)(void* stream, BOOL clearDirty) = 0;
    NILO_COM_METHOD(GetSizeMax)(ULARGE_INTEGER* size) = 0;
    NILO_COM_METHOD(InitNew)() = 0;
};

struct IConnectionPoint;

// Events are connected in three steps: FindConnectionPoint with the id of the events interface,
// Advise with the sink, and, when the hosting ends, Unadvise with the cookie Advise gave.
struct IConnectionPointContainer : IUnknown {
    NILO_COM_METHOD(EnumConnectionPoints)(void** points) = 0;
    NILO_COM_METHOD(FindConnectionPoint)(const GUID& iid, IConnectionPoint** point) = 0;
};

struct IConnectionPoint : IUnknown {
    NILO_COM_METHOD(GetConnectionInterface)(GUID* iid) = 0;
    NILO_COM_METHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
    // The control queries the sink for the events interface, so the sink's QueryInterface must
    // answer that id as well as IDispatch. The control keeps a reference to the sink until
    // Unadvise.
    NILO_COM_METHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
    NILO_COM_METHOD(Unadvise)(DWORD cookie) = 0;
    NILO_COM_METHOD(EnumConnections)(void** connections) = 0;
};

// IHTMLDocument2 derives from IHTMLDocument, whose one method is get_Script;
// only that slot is called.
struct IHTMLDocument : IDispatch {
    NILO_COM_METHOD(get_Script)(IDispatch** script) = 0;
};
using IHTMLDocument2 = IHTMLDocument;

// ---- what the browser control asks its host for --------------------------------

struct DOCHOSTUIINFO {
    ULONG cbSize;
    DWORD dwFlags;
    DWORD dwDoubleClick;
    OLECHAR* pchHostCss;
    OLECHAR* pchHostNS;
};

// The caller fills cmdID and the answer goes into cmdf: a command that can be used now is
// OLECMDF_SUPPORTED_ | OLECMDF_ENABLED_ = 3.
struct OLECMD {
    ULONG cmdID;
    DWORD cmdf;
};

struct IOleCommandTarget : IUnknown {
    NILO_COM_METHOD(QueryStatus)(const GUID* group, ULONG count, OLECMD* commands, void* text) = 0;
    // An id has a meaning only within its group, and a null group is the standard one. Check the
    // group before the id, and tell an unknown group (OLECMDERR_E_UNKNOWNGROUP_) from an unknown
    // command (OLECMDERR_E_NOTSUPPORTED_).
    NILO_COM_METHOD(Exec)(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) = 0;
};

// The effect is read and written: it comes in as what the source allows and goes out as what the
// target accepts, DROPEFFECT_NONE_ for a refusal.
struct IDropTarget : IUnknown {
    NILO_COM_METHOD(DragEnter)(void* data, DWORD keys, POINTL at, DWORD* effect) = 0;
    NILO_COM_METHOD(DragOver)(DWORD keys, POINTL at, DWORD* effect) = 0;
    NILO_COM_METHOD(DragLeave)() = 0;
    NILO_COM_METHOD(Drop)(void* data, DWORD keys, POINTL at, DWORD* effect) = 0;
};

// The browser control looks for this interface by querying its client site, so the site's
// QueryInterface has to answer the id.
struct IDocHostUIHandler : IUnknown {
    // S_OK says the host has dealt with the menu, so the control shows none; S_FALSE lets the
    // control show its own.
    NILO_COM_METHOD(ShowContextMenu)(DWORD id, POINT* at, IUnknown* commands, IDispatch* object) = 0;
    NILO_COM_METHOD(GetHostInfo)(DOCHOSTUIINFO* info) = 0;
    NILO_COM_METHOD(ShowUI)(DWORD id, IOleInPlaceActiveObject* active, IOleCommandTarget* commands,
                            IOleInPlaceFrame* frame, IOleInPlaceUIWindow* doc) = 0;
    NILO_COM_METHOD(HideUI)() = 0;
    NILO_COM_METHOD(UpdateUI)() = 0;
    NILO_COM_METHOD(EnableModeless)(BOOL enable) = 0;
    NILO_COM_METHOD(OnDocWindowActivate)(BOOL activate) = 0;
    NILO_COM_METHOD(OnFrameWindowActivate)(BOOL activate) = 0;
    NILO_COM_METHOD(ResizeBorder)(const RECT* border, IOleInPlaceUIWindow* window, BOOL frame) = 0;
    // S_OK keeps the key from the control, S_FALSE lets the control handle it.
    NILO_COM_METHOD(TranslateAccelerator)(MSG* msg, const GUID* group, DWORD command) = 0;
    NILO_COM_METHOD(GetOptionKeyPath)(LPOLESTR* key, DWORD reserved) = 0;
    NILO_COM_METHOD(GetDropTarget)(IDropTarget* own, IDropTarget** replacement) = 0;
    NILO_COM_METHOD(GetExternal)(IDispatch** external) = 0;
    NILO_COM_METHOD(TranslateUrl)(DWORD translate, OLECHAR* url, OLECHAR** translated) = 0;
    NILO_COM_METHOD(FilterDataObject)(void* data, void** filtered) = 0;
};

struct IDocHostShowUI : IUnknown {
    // With S_OK the control shows no box of its own and takes *result as the button pressed; with
    // S_FALSE it shows its box.
    NILO_COM_METHOD(ShowMessage)(HWND hwnd, LPOLESTR text, LPOLESTR caption, DWORD type, LPOLESTR helpFile,
                                 DWORD helpContext, LRESULT* result) = 0;
    NILO_COM_METHOD(ShowHelp)(HWND hwnd, LPOLESTR helpFile, UINT command, DWORD data, POINT at,
                              IDispatch* object) = 0;
};

struct IServiceProvider : IUnknown {
    // Service names what is wanted and iid the interface to reach it by; for the download manager
    // both are the same id.
    NILO_COM_METHOD(QueryService)(const GUID& service, const GUID& iid, void** out) = 0;
};

struct IDownloadManager : IUnknown {
    NILO_COM_METHOD(Download)(void* moniker, void* bindContext, DWORD verb, LONG bindFlags, void* bindInfo,
                              LPCOLESTR headers, LPCOLESTR redirect, UINT codePage) = 0;
};

#undef NILO_COM_METHOD

// ---- interface ids ----------------------------------------------------------
constexpr GUID MakeGuid(unsigned long d1, unsigned short d2, unsigned short d3, unsigned char a, unsigned char b,
                        unsigned char c, unsigned char d, unsigned char e, unsigned char f, unsigned char g,
                        unsigned char h) {
    return GUID{d1, d2, d3, {a, b, c, d, e, f, g, h}};
}
// Builds the ids of OLE's own range, which differ in the first field only: OleGuid(0x00020400) is
// {00020400-0000-0000-C000-000000000046}, IDispatch.
constexpr GUID OleGuid(unsigned long d1) { return MakeGuid(d1, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46); }

constexpr GUID kIID_NULL = MakeGuid(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
// COM promises one and the same pointer for each query of an object's IUnknown, and promises it
// for no other interface. To tell whether two pointers mean one object, query both for this id and
// compare.
constexpr GUID kIID_IUnknown = OleGuid(0x00000000);
constexpr GUID kIID_IDispatch = OleGuid(0x00020400);
constexpr GUID kIID_IOleObject = OleGuid(0x00000112);
constexpr GUID kIID_IOleInPlaceObject = OleGuid(0x00000113);
constexpr GUID kIID_IOleWindow = OleGuid(0x00000114);
constexpr GUID kIID_IOleInPlaceUIWindow = OleGuid(0x00000115);
constexpr GUID kIID_IOleInPlaceFrame = OleGuid(0x00000116);
constexpr GUID kIID_IOleInPlaceActiveObject = OleGuid(0x00000117);
constexpr GUID kIID_IOleClientSite = OleGuid(0x00000118);
constexpr GUID kIID_IOleInPlaceSite = OleGuid(0x00000119);
constexpr GUID kIID_IPersistStreamInit = MakeGuid(0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
constexpr GUID kIID_IConnectionPointContainer = MakeGuid(0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// A dispatch interface: it adds no slots to IDispatch, and each event arrives through Invoke with
// its own DISPID.
constexpr GUID kDIID_DWebBrowserEvents2 = MakeGuid(0x34A715A0, 0x6587, 0x11D0, 0x92, 0x4A, 0x00, 0x20, 0xAF, 0xC7, 0xAC, 0x4D);
// The media player control's events (_WMPOCXEvents).
constexpr GUID kDIID_WMPOCXEvents = MakeGuid(0x6BF52A51, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);
constexpr GUID kIID_IHTMLDocument2 = MakeGuid(0x332C4425, 0x26CB, 0x11D0, 0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19);
constexpr GUID kIID_IOleCommandTarget = MakeGuid(0xB722BCCB, 0x4E68, 0x101B, 0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70);
constexpr GUID kIID_IDropTarget = OleGuid(0x00000122);
constexpr GUID kIID_IDocHostUIHandler = MakeGuid(0xBD3F23C0, 0xD43E, 0x11CF, 0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A);
constexpr GUID kIID_IDocHostShowUI = MakeGuid(0xC4D244B0, 0xD43E, 0x11CF, 0x89, 0x3B, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x1A);
constexpr GUID kIID_IServiceProvider = MakeGuid(0x6D5140C1, 0x7436, 0x11CE, 0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA);
// The download manager is asked for as a service of the same id.
constexpr GUID kIID_IDownloadManager = MakeGuid(0x988934A4, 0x064B, 0x11D3, 0xBB, 0x80, 0x00, 0x10, 0x4B, 0x35, 0xE7, 0xF9);
// The command group of the dialogs the browser asks its host to show.
constexpr GUID kCGID_DocHostCommandHandler = MakeGuid(0xF38BC242, 0xB950, 0x11D1, 0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36);

inline bool SameGuid(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

// ---- the system's COM and automation entry points ---------------------------
constexpr DWORD CLSCTX_INPROC_SERVER_ = 0x1;
// Activates the control and gives it the keyboard focus; the control host uses it when the
// replaced control had the focus. OLEIVERB_INPLACEACTIVATE_ shows the control in place without
// that.
constexpr LONG OLEIVERB_UIACTIVATE_ = -4;
constexpr LONG OLEIVERB_INPLACEACTIVATE_ = -5;
constexpr DWORD STREAM_SEEK_SET_ = 0;
constexpr DWORD OLECLOSE_NOSAVE_ = 1;

// Host flags, commands and results of the browser's host interfaces.
constexpr DWORD DOCHOSTUIFLAG_DISABLE_HELP_MENU_ = 0x2;
constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER_ = 0x4;
constexpr DWORD OLECMDID_PRINT_ = 6;
constexpr DWORD OLECMDID_PRINTPREVIEW_ = 7;
constexpr DWORD OLECMDID_PAGESETUP_ = 8;
constexpr DWORD OLECMDID_SHOWSCRIPTERROR_ = 40;
constexpr DWORD OLECMDID_SHOWFIND_ = 42;
constexpr DWORD OLECMDID_SHOWPAGESETUP_ = 43;
constexpr DWORD OLECMDID_SHOWPRINT_ = 44;
constexpr DWORD OLECMDID_PRINT2_ = 49;
constexpr DWORD OLECMDID_PRINTPREVIEW2_ = 50;
constexpr DWORD OLECMDF_SUPPORTED_ = 0x1;
constexpr DWORD OLECMDF_ENABLED_ = 0x2;
constexpr HRESULT OLECMDERR_E_NOTSUPPORTED_ = HRESULT(0x80040100);
constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP_ = HRESULT(0x80040104);
constexpr DWORD DROPEFFECT_NONE_ = 0;

extern "C" {
// Each successful call needs one OleUninitialize on the same thread. S_FALSE, for a thread already
// initialised, counts as success too.
HRESULT WINAPI OleInitialize(void* reserved);
void WINAPI OleUninitialize();
HRESULT WINAPI CoCreateInstance(const GUID& clsid, IUnknown* outer, DWORD context, const GUID& iid, void** out);
// The length is in characters, not bytes; a terminator is added after them. Returns null when
// memory runs out.
BSTR WINAPI SysAllocStringLen(const OLECHAR* text, UINT length);
void WINAPI SysFreeString(BSTR text);
// Reads the length stored in front of the text, so it needs a string from the SysAlloc functions;
// null gives 0.
UINT WINAPI SysStringLen(BSTR text);
// Sets the tag without freeing anything, so it is for raw memory; a VARIANT that holds a value
// needs VariantClear. The reverse matters as well: VariantClear on raw memory would act on a
// random tag.
void WINAPI VariantInit(VARIANT* v);
HRESULT WINAPI VariantClear(VARIANT* v);
HRESULT WINAPI VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt);
// With null memory the stream allocates its own block; deleteOnRelease frees the block with the
// last reference.
HRESULT WINAPI CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** stream);
}

// ---- holders ------------------------------------------------------------------

// For an out-parameter the call does not fill: null it and give hr.
template <class T>
HRESULT NoObject(T** out, HRESULT hr) {
    // COM callers expect a null pointer from a failed call and may release whatever else they find
    // there.
    if (out) *out = nullptr;
    return hr;
}

// Owns one reference to a COM object (or to anything with AddRef/Release).
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    // Allows nullptr but no raw pointer: the caller has to say by Adopt or Retain whether a
    // reference comes with it.
    ComPtr(std::nullptr_t) {}
    ~ComPtr() { Reset(); }
    ComPtr(const ComPtr& o) : m_p(o.m_p) { if (m_p) m_p->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    // The parameter is taken by value, so a copy has its reference before the old one is released,
    // when o goes. This also makes self-assignment harmless.
    ComPtr& operator=(ComPtr o) noexcept { std::swap(m_p, o.m_p); return *this; }

    // Takes over a reference the caller already holds (a new object, an out-parameter).
    static ComPtr Adopt(T* p) { ComPtr r; r.m_p = p; return r; }
    // Takes a reference of its own.
    static ComPtr Retain(T* p) { if (p) p->AddRef(); return Adopt(p); }

    // Lends the pointer without a reference: the caller must not release it, and needs a Retain to
    // keep it beyond this holder.
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For an out-parameter: drops what is held and gives the slot.
    T** Put() { Reset(); return &m_p; }
    // The compiler cannot check the cast, so the id passed along with this slot must be the one of
    // T.
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    // The member is nulled before Release, since the last Release can run code that comes back to
    // this holder; it then finds it empty instead of releasing twice.
    void Reset() { if (T* p = std::exchange(m_p, nullptr)) p->Release(); }

    // QueryInterface into another holder.
    template <class U>
    HRESULT As(const GUID& iid, ComPtr<U>& out) const {
        // An empty holder fails here and leaves out as it was; past this line out loses what it
        // held even if the query fails.
        if (!m_p) return E_POINTER;
        return m_p->QueryInterface(iid, out.PutVoid());
    }

private:
    T* m_p = nullptr;
};

// Owns one VARIANT; clears it when it goes.
class VariantHolder {
public:
    VariantHolder() { VariantInit(&v); }
    ~VariantHolder() { VariantClear(&v); }
    // A copy would hold the same string or object pointer, and both destructors would free it.
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    // Open to calls that write a result into it. What it already holds must be cleared before it
    // is written over.
    VARIANT v;
};

// Owns the VARIANTs of one call's arguments; clears them when it goes.
class VariantArray {
public:
    explicit VariantArray(size_t n) : m_v(n) {
        for (VARIANT& v : m_v) VariantInit(&v);
    }
    ~VariantArray() {
        for (VARIANT& v : m_v) VariantClear(&v);
    }
    VariantArray(const VariantArray&) = delete;
    VariantArray& operator=(const VariantArray&) = delete;
    // Null for a call without arguments, to go with a cArgs of 0. The array keeps its size, so the
    // pointer stays good as long as the holder lives.
    VARIANT* Data() { return m_v.empty() ? nullptr : m_v.data(); }
    // The index is not checked; it must be below Size(). Used as rgvarg, index 0 is the call's
    // last argument.
    VARIANT& operator[](size_t i) { return m_v[i]; }
    size_t Size() const { return m_v.size(); }

private:
    std::vector<VARIANT> m_v;
};

// Frees the strings an EXCEPINFO carries back.
class ExcepInfoHolder {
public:
    // Zeroed so that the strings are null if the call reports no exception; SysFreeString ignores
    // null.
    ExcepInfoHolder() : e{} {}
    ~ExcepInfoHolder() {
        SysFreeString(e.bstrSource);
        SysFreeString(e.bstrDescription);
        SysFreeString(e.bstrHelpFile);
    }
    ExcepInfoHolder(const ExcepInfoHolder&) = delete;
    ExcepInfoHolder& operator=(const ExcepInfoHolder&) = delete;
    EXCEPINFO e;
};

}  // namespace nilo::win32
