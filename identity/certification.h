// The seat's certification sources: the certification file another program
// on the seat writes, and the PC name and number in the registry.
#pragma once
#include "platform/wintypes.h"

#include <optional>
#include <string>

namespace nilo {

// Reads PCName and PCNo under HKEY_CURRENT_USER "SOFTWARE\Orvane\Client".
// Returns the byte size of the PCNo data when both were read, else 0; each
// string is assigned only when its own value was read.
DWORD GetStringFromRegistry(std::u16string& pcName, std::u16string& pcNo);

// Cuts the certification record into its four comma-separated fields, in
// the ANSI code page bytes as read. A line break that ends the record is not
// part of the last field.
struct CertifyRecord {
    std::string fields[4];
};
CertifyRecord CutCertifyRecord(const std::string& text);

// The four fields of a certification record as the portal takes them.
struct CertifyFields {
    std::u16string lTime, id, gender, age;
};

// The record's bytes in the thread's ANSI code page, each field cut to the
// room the portal has for it.
CertifyFields CertifyFieldsFromRecord(const std::string& text);

// Reads the certification file at path against the id the seat holds.
// Returns the new fields when the identity changed: the file's fields when
// its id differs from currentId, all empty when the file cannot be opened.
// Returns nothing when it did not change: the same id, or the file held by
// the program that writes it this moment.
std::optional<CertifyFields> ReadCertifyChange(const std::u16string& path, const std::u16string& currentId);

}  // namespace nilo
