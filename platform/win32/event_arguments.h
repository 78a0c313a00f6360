// The two controls' events as COM raises them, taken apart here and nowhere
// else: the browser's to its documented handlers, the media player's into a
// plain PlayerEvent.
#pragma once
#include "platform/browser_events.h"
#include "platform/control_contract.h"

#include <optional>

namespace nilo {

// Hands the event dispid of the browser control to events. False for an
// event it does not know, or one whose arguments are not the control's.
bool DispatchBrowserEvent(DISPID dispid, DISPPARAMS& params, BrowserEvents& events);

// The media player control's event dispid in plain values; nothing for an
// event the kiosk does not take.
std::optional<PlayerEvent> PlayerEventOf(DISPID dispid);

}  // namespace nilo
