#include "platform/gtk/hangul_input.h"

#include "platform/gtk/glib_ptr.h"

#include <hangul.h>

#include <memory>
#include <string>

namespace nilo::gtk {

namespace {

// libhangul's two-set keyboard.
constexpr const char* kTwoSetKeyboard = "2";
constexpr guint kCommandModifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;

std::string Utf8(const ucschar* text) {
    if (!text || !*text) return {};
    GText utf8(g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(text), -1, nullptr, nullptr, nullptr));
    return utf8 ? std::string(utf8.get()) : std::string();
}

// What a key is to the composition.
enum class KeyRole {
    Modifier,  // Shift and the like: nothing yet
    Switch,    // the Hangul key or Shift+Space: Latin <-> Hangul
    Letter,    // a letter in Hangul mode: composes
    TakeBack,  // Backspace while a syllable composes: one letter less
    Other,     // anything else: the syllable is committed, the key goes on
};

// The letter a key stands for on the two-set layout, by the key and Shift
// alone: Caps Lock does not turn ㄱ into ㄲ.
int LetterOf(const GdkEventKey* key) {
    const guint lower = gdk_keyval_to_lower(key->keyval);
    if (lower < GDK_KEY_a || lower > GDK_KEY_z || (key->state & kCommandModifiers)) return 0;
    const int letter = int('a' + (lower - GDK_KEY_a));
    return (key->state & GDK_SHIFT_MASK) ? g_ascii_toupper(char(letter)) : letter;
}

class HangulComposer {
public:
    HangulComposer() : m_context(hangul_ic_new(kTwoSetKeyboard)) {}
    HangulComposer(const HangulComposer&) = delete;
    HangulComposer& operator=(const HangulComposer&) = delete;

    bool Hangul() const { return m_hangul; }
    void Switch() { m_hangul = !m_hangul; }
    bool Composing() const { return m_context && !hangul_ic_is_empty(m_context.get()); }

    KeyRole RoleOf(const GdkEventKey* key) const {
        if (key->is_modifier) return KeyRole::Modifier;
        const bool shiftOnly = (key->state & GDK_SHIFT_MASK) && !(key->state & kCommandModifiers);
        if (key->keyval == GDK_KEY_Hangul || (key->keyval == GDK_KEY_space && shiftOnly)) return KeyRole::Switch;
        if (!m_hangul || !m_context) return KeyRole::Other;
        if (LetterOf(key)) return KeyRole::Letter;
        if (key->keyval == GDK_KEY_BackSpace && !(key->state & kCommandModifiers) && Composing())
            return KeyRole::TakeBack;
        return KeyRole::Other;
    }

    // A letter: what it completed (possibly nothing), or false when the
    // layout has no jamo for it.
    bool Type(int letter, std::string* completed) {
        const bool taken = hangul_ic_process(m_context.get(), letter);
        *completed = Utf8(hangul_ic_get_commit_string(m_context.get()));
        return taken;
    }
    void TakeBack() { hangul_ic_backspace(m_context.get()); }
    // The syllable as it stands, no longer composing.
    std::string Flush() { return m_context ? Utf8(hangul_ic_flush(m_context.get())) : std::string(); }
    void Drop() {
        if (m_context) hangul_ic_reset(m_context.get());
    }
    std::string Preedit() const { return m_context ? Utf8(hangul_ic_get_preedit_string(m_context.get())) : ""; }

private:
    struct Delete {
        void operator()(HangulInputContext* context) const { hangul_ic_delete(context); }
    };
    std::unique_ptr<HangulInputContext, Delete> m_context;
    bool m_hangul = false;
};

}  // namespace

}  // namespace nilo::gtk

// The GObject that WebKit drives: it owns one composer and tells the view
// what the composition shows and what it committed.
struct NiloHangulContext {
    WebKitInputMethodContext parent;
    nilo::gtk::HangulComposer* composer;  // owned, freed in finalize
    std::string* shown;                   // the preedit the view was told; owned
};
struct NiloHangulContextClass {
    WebKitInputMethodContextClass parent;
};

G_DEFINE_TYPE(NiloHangulContext, nilo_hangul_context, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

namespace nilo::gtk {

namespace {

NiloHangulContext* Self(WebKitInputMethodContext* context) {
    return G_TYPE_CHECK_INSTANCE_TYPE(context, nilo_hangul_context_get_type())
               ? reinterpret_cast<NiloHangulContext*>(context)
               : nullptr;
}

// The view is told the preedit as it now stands.
void ShowPreedit(NiloHangulContext* self) {
    const std::string now = self->composer->Preedit();
    if (now == *self->shown) return;
    const bool started = self->shown->empty();
    *self->shown = now;
    if (started) g_signal_emit_by_name(self, "preedit-started");
    g_signal_emit_by_name(self, "preedit-changed");
    if (now.empty()) g_signal_emit_by_name(self, "preedit-finished");
}

// Committed text goes to the page while the view still shows the preedit it
// replaces; only then is the preedit gone.
void Commit(NiloHangulContext* self, const std::string& text) {
    if (text.empty()) return;
    g_signal_emit_by_name(self, "committed", text.c_str());
    self->shown->clear();
}

bool CommitAll(NiloHangulContext* self) {
    const std::string text = self->composer->Flush();
    Commit(self, text);
    ShowPreedit(self);
    return !text.empty();
}

gboolean FilterKeyEvent(WebKitInputMethodContext* context, GdkEventKey* key) {
    NiloHangulContext* self = Self(context);
    if (!self || key->type != GDK_KEY_PRESS) return FALSE;
    HangulComposer& composer = *self->composer;
    switch (composer.RoleOf(key)) {
    case KeyRole::Modifier:
        return FALSE;
    case KeyRole::Switch:
        CommitAll(self);
        composer.Switch();
        return TRUE;
    case KeyRole::Letter: {
        std::string completed;
        const bool taken = composer.Type(LetterOf(key), &completed);
        Commit(self, completed);
        if (!taken) CommitAll(self);
        ShowPreedit(self);
        return taken;
    }
    case KeyRole::TakeBack:
        composer.TakeBack();
        ShowPreedit(self);
        return TRUE;
    case KeyRole::Other:
        break;
    }
    CommitAll(self);
    return FALSE;
}

void GetPreedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor) {
    NiloHangulContext* self = Self(context);
    const std::string preedit = self ? *self->shown : std::string();
    if (text) *text = g_strdup(preedit.c_str());
    const glong length = g_utf8_strlen(preedit.c_str(), -1);
    if (underlines) {
        *underlines = preedit.empty() ? nullptr
                                      : g_list_prepend(nullptr, webkit_input_method_underline_new(0, guint(length)));
    }
    if (cursor) *cursor = guint(length);
}

// The page loses the field: WebKit keeps what composed and asks for a reset,
// which then has nothing left to drop.
void Reset(WebKitInputMethodContext* context) {
    NiloHangulContext* self = Self(context);
    if (!self) return;
    self->composer->Drop();
    self->shown->clear();
}

void NotifyFocusOut(WebKitInputMethodContext* context) {
    if (NiloHangulContext* self = Self(context)) CommitAll(self);
}

void Finalize(GObject* object) {
    auto* self = reinterpret_cast<NiloHangulContext*>(object);
    delete self->composer;
    delete self->shown;
    G_OBJECT_CLASS(nilo_hangul_context_parent_class)->finalize(object);
}

}  // namespace

WebKitInputMethodContext* NewHangulInputMethod() {
    return WEBKIT_INPUT_METHOD_CONTEXT(g_object_new(nilo_hangul_context_get_type(), nullptr));
}

bool CommitComposition(WebKitWebView* view) {
    NiloHangulContext* self = Self(webkit_web_view_get_input_method_context(view));
    return self && CommitAll(self);
}

void CommitCompositionBefore(GtkWidget* focus, const GdkEventKey* key) {
    if (!WEBKIT_IS_WEB_VIEW(focus) || key->type != GDK_KEY_PRESS) return;
    NiloHangulContext* self = Self(webkit_web_view_get_input_method_context(WEBKIT_WEB_VIEW(focus)));
    if (self && self->composer->Composing() && self->composer->RoleOf(key) == KeyRole::Other) CommitAll(self);
}

}  // namespace nilo::gtk

static void nilo_hangul_context_init(NiloHangulContext* self) {
    self->composer = new nilo::gtk::HangulComposer;
    self->shown = new std::string;
}

static void nilo_hangul_context_class_init(NiloHangulContextClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = nilo::gtk::Finalize;
    WebKitInputMethodContextClass* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
    context->filter_key_event = nilo::gtk::FilterKeyEvent;
    context->get_preedit = nilo::gtk::GetPreedit;
    context->notify_focus_out = nilo::gtk::NotifyFocusOut;
    context->reset = nilo::gtk::Reset;
}
