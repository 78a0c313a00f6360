// COM's automation seen through the portable dispatch interface
// (variant_bridge.cpp). Only this backend includes it, after the portable
// headers.
#pragma once
#include "platform/dispatch.h"

#include "platform/win32/com.h"

#include <memory>

namespace nilo::win32 {

// A real variant as the portable layer's: references to variants are
// followed; numbers of other widths become 32-bit integers or doubles.
nilo::Variant FromVariant(const VARIANT& in);
// An event's argument by its place in the event's signature (COM passes them
// the last first); null when the control passed fewer.
VARIANT* EventArgument(DISPPARAMS* params, UINT place);
// A real dispatch interface behind the portable one, holding its own
// reference; null for null. Calls made through it come back with their
// references written back.
std::shared_ptr<nilo::IDispatch> WrapDispatch(IDispatch* raw);

}  // namespace nilo::win32
