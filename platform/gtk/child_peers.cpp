// The GTK backend's child windows: buttons (bitmap buttons with their
// pictures and a hand cursor) and static controls.
#include "platform/gtk/window_parts.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/resources.h"

namespace nilo::gtk {

namespace {

// The window whose cursor WM_SETCURSOR sets: the one the pointer entered last.
GtkWidget* g_hovered = nullptr;

// Nothing is handled here: a click is posted to the parent as WM_COMMAND, and the pointer's entry
// is sent to it as WM_SETCURSOR. The handlers get no user data and find their peer or window again
// from the widget.
class ButtonPeer : public GtkPeer {
public:
    explicit ButtonPeer(CWnd& wnd) : GtkPeer(wnd, gtk_button_new()) {
        GtkButton* button = GTK_BUTTON(Widget());
        if (wnd.Kind() == WindowKind::BitmapButton) {
            m_image = gtk_image_new();
            gtk_button_set_image(button, m_image);
            gtk_button_set_always_show_image(button, TRUE);
            gtk_button_set_relief(button, GTK_RELIEF_NONE);
            gtk_widget_set_can_focus(Widget(), FALSE);
            // Only the picture shows: no theme padding or frame.
            GPtr<GtkCssProvider> css(gtk_css_provider_new());
            gtk_css_provider_load_from_data(css.get(), "button { padding: 0; margin: 0; border: 0; min-width: 0; min-height: 0; background: black; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(Widget()), GTK_STYLE_PROVIDER(css.get()),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_signal_connect(Widget(), "pressed", G_CALLBACK(OnPressed), nullptr);
            g_signal_connect(Widget(), "released", G_CALLBACK(OnReleased), nullptr);
        } else {
            gtk_button_set_label(button, WithoutMnemonic(wnd.GetWindowText()).c_str());
        }
        gtk_widget_add_events(Widget(), GDK_ENTER_NOTIFY_MASK);
        g_signal_connect(Widget(), "clicked", G_CALLBACK(OnClicked), nullptr);
        g_signal_connect(Widget(), "enter-notify-event", G_CALLBACK(OnEnter), nullptr);
    }
    // The constructor leaves the image empty; the picture at rest appears once the window reports
    // its bitmaps.
    void BitmapsChanged() override { ShowBitmap(0); }

private:
    // State 0 is the button at rest, 1 is pressed. A state without a bitmap falls back to 0, so a
    // button with one picture keeps it while held. A plain button has no m_image and stops at the
    // guard; a picture that can't be found leaves the old one showing.
    void ShowBitmap(int state) {
        auto* button = dynamic_cast<CBitmapButton*>(&Window());
        if (!m_image || !button) return;
        HBITMAP id = button->Bitmap(state) ? button->Bitmap(state) : button->Bitmap(0);
        if (GdkPixbuf* picture = BitmapPicture(UINT(id))) gtk_image_set_from_pixbuf(GTK_IMAGE(m_image), picture);
    }
    static void OnPressed(GtkButton* b, gpointer) {
        if (auto* peer = dynamic_cast<ButtonPeer*>(FromWidget(GTK_WIDGET(b)))) peer->ShowBitmap(1);
    }
    static void OnReleased(GtkButton* b, gpointer) {
        if (auto* peer = dynamic_cast<ButtonPeer*>(FromWidget(GTK_WIDGET(b)))) peer->ShowBitmap(0);
    }
    // The low word of wParam is the control's id and the high word BN_CLICKED, which is 0, so
    // control 1001 posts 1001. A window without a parent tells nobody.
    static void OnClicked(GtkButton* b, gpointer) {
        CWnd* wnd = WindowOf(GTK_WIDGET(b));
        if (wnd && wnd->GetParent())
            wnd->GetParent()->PostMessage(WM_COMMAND, MAKEWPARAM(WORD(wnd->GetDlgCtrlID()), BN_CLICKED), 0);
    }
    static gboolean OnEnter(GtkWidget* w, GdkEventCrossing*, gpointer) {
        // Set before the message goes out: a SetCursor call made while the parent handles
        // WM_SETCURSOR acts on this button.
        g_hovered = w;
        CWnd* wnd = WindowOf(w);
        // lParam is built as Windows builds it: hit code 1 (client area) in the low word,
        // WM_MOUSEMOVE (0x0200) in the high word, together 0x02000001.
        if (wnd && wnd->GetParent())
            wnd->GetParent()->SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(wnd), LPARAM(1 | (WM_MOUSEMOVE << 16)));
        return FALSE;
    }

    GtkWidget* m_image = nullptr;
};

class StaticPeer : public GtkPeer {
public:
    explicit StaticPeer(CWnd& wnd) : GtkPeer(wnd, MakeWidget(wnd)) {}

private:
    static GtkWidget* MakeWidget(CWnd& wnd) {
        // The low five bits of the style hold the static's type, the rest are flags: 0x50000003
        // gives 3, SS_ICON. Types other than icon and bitmap become a label.
        const DWORD kind = wnd.GetStyle() & 0x1F;
        if (kind == SS_ICON) return gtk_image_new_from_pixbuf(LoadPicture(FindIconFile(wnd.ImageId())));
        if (kind == SS_BITMAP) return gtk_image_new_from_pixbuf(BitmapPicture(wnd.ImageId()));
        GtkWidget* label = gtk_label_new(WithoutMnemonic(wnd.GetWindowText()).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        return label;
    }
};

}  // namespace

std::unique_ptr<GtkPeer> CreateButtonPeer(CWnd& wnd) { return std::make_unique<ButtonPeer>(wnd); }
std::unique_ptr<GtkPeer> CreateStaticPeer(CWnd& wnd) { return std::make_unique<StaticPeer>(wnd); }

GtkWidget* HoveredWidget() { return g_hovered; }

// The pointer is not a counted reference, so it must be dropped before its widget goes. The
// comparison keeps the current button when some other widget is forgotten.
void ForgetHovered(GtkWidget* widget) {
    if (g_hovered == widget) g_hovered = nullptr;
}

}  // namespace nilo::gtk

namespace nilo::backend {

// Returns the cursor set before, as the Windows call does. The new one is remembered even when no
// widget is there to show it.
HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = IDC_ARROW;
    HCURSOR old = current;
    current = cursor;
    // A widget has no GdkWindow until it is realized.
    if (gtk::HoveredWidget() && gtk_widget_get_window(gtk::HoveredWidget())) {
        GdkDisplay* display = gtk_widget_get_display(gtk::HoveredWidget());
        gtk::GPtr<GdkCursor> shape(gdk_cursor_new_from_name(display, cursor == IDC_HAND ? "pointer" : "default"));
        // A button draws into its own event window; set the cursor there.
        GdkWindow* target = GTK_IS_BUTTON(gtk::HoveredWidget()) ? gtk_button_get_event_window(GTK_BUTTON(gtk::HoveredWidget()))
                                                          : gtk_widget_get_window(gtk::HoveredWidget());
        if (target) gdk_window_set_cursor(target, shape.get());
    }
    return old;
}

}  // namespace nilo::backend
