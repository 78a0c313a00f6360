// Every system service the kiosk uses besides windows, one header per
// concern, each with a file of the same name in every backend: the module,
// the clocks, the last error, profile strings, code pages, files, the
// machine's facts and its adapters.
#pragma once
#include "platform/adapters.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/module.h"
#include "platform/profile.h"
