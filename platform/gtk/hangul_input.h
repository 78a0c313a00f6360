// The kiosk's own input method for the page: Korean two-set (dubeolsik)
// composition, as on Korean keyboards and Windows' Korean input method,
// over libhangul. Each browser view gets one as its input method context, so
// a visitor types Hangul with no input-method server in the session and
// whatever the locale, GTK_IM_MODULE or XMODIFIERS say.
//
// The Hangul key and Shift+Space switch between Latin and Hangul letters; a
// view starts in Latin. Syllables show in the field while they compose;
// Backspace takes back one letter of the syllable; any other key, a click,
// the focus leaving and the program itself commit the syllable to the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace nilo::gtk {

// A new context for one view (the caller holds its one reference).
WebKitInputMethodContext* NewHangulInputMethod();

// The syllable being composed in the view goes into its page now; false
// when there was none.
bool CommitComposition(WebKitWebView* view);

// Before the program sees a key (and may keep it from the page, as Enter):
// a key that does not compose commits what the focused view composes.
void CommitCompositionBefore(GtkWidget* focus, const GdkEventKey* key);

}  // namespace nilo::gtk
