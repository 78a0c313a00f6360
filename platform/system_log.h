// The system's own log, beside VOD.log, for staff who read every seat from
// one place: the journal on a Linux seat run by systemd (a line on standard
// error with its syslog priority), the Windows event log under the source
// "Nilo-VOD". Nowhere else (a program run by hand, the tests) is anything
// written.
#pragma once
#include <string>

namespace nilo {

// How much a line matters to staff, as syslog counts it.
enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

void WriteSystemLog(LogPriority priority, const std::u16string& text);

}  // namespace nilo
