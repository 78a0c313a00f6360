// VOD.log: one time-stamped line per event, for the staff who look after a seat.
#pragma once
#include "platform/system_log.h"

#include <cstdint>
#include <string>

namespace nilo {

// enable_log of config.ini; while 0, WriteLog touches nothing.
extern int g_bEnableLog;

// A log file longer than this is emptied before the next line; what it held
// is kept once beside it, in OLD_LOG_NAME, so at most about twice the limit
// is on the disk and no line goes unread for want of room.
constexpr uint64_t LOG_SIZE_LIMIT = 1048576;
constexpr char16_t OLD_LOG_NAME[] = u"VOD.old.log";

// Appends "MM/DD hh:mm:ss text" and CR LF to VOD.log beside the executable, in
// the system ANSI code page. The file is opened without sharing for the one
// line and closed again; a line that cannot be written is dropped silently.
// The line also goes to the system's log with its priority: Error for a
// failure, Warning for a refusal.
// Control characters and the like in the text are written as visible escapes
// (PrintableLogText), and a flood of lines of one kind is folded into a count
// (LogFlood), in both logs.
void WriteLog(std::u16string text, LogPriority priority = LogPriority::Info);

}  // namespace nilo
