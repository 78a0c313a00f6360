// Windows media reference files (.asx, .wvx, .wax): a film portal links
// these rather than the film, and they name the film's address, or several
// films in turn. Two forms are read: the XML one, <ASX> with <ENTRY><REF
// HREF=...> and <ENTRYREF HREF=...>, and the older INI one, [Reference] with
// Ref1=, Ref2=. The file comes from a film server, so it is read with caps
// and in one pass; what may be played is decided by the caller.
#pragma once

#include <string>
#include <vector>

namespace nilo::media {

struct ReferenceEntry {
    std::string address;                 // trimmed, entities decoded, resolved
    bool isReferenceFile = false;        // named by ENTRYREF: another reference file to read
    std::vector<std::string> fallbacks;  // the entry's further REFs, tried in order when the first fails
};
using ReferenceEntries = std::vector<ReferenceEntry>;

// Whether the address's path ends in .asx, .wvx or .wax, in any case.
bool IsReferenceFileAddress(const std::string& address);

// Whether the bytes begin, past a byte-order mark and white space, with
// <ASX or with the INI form's [Reference] section.
bool LooksLikeReferenceFile(const std::string& bytes);

// The entries the file names, in order: at most 64, each address at most
// 4 KiB (a longer one is dropped), from the first 1 MiB of the file. UTF-8
// or UTF-16 with its byte-order mark; other bytes are kept as they are.
// Relative addresses are resolved against base, the file's own address.
ReferenceEntries ReadReferenceFile(const std::string& bytes, const std::string& base = {});

// href as an absolute address: unchanged when it has a scheme (or base has
// none); /x on base's scheme and host; ?x on base's path; otherwise in
// base's folder. Dot segments are left to the server.
std::string ResolveAgainst(const std::string& base, const std::string& href);

struct SplitEntries {
    ReferenceEntries play;     // http and https, mms: as http:; fallbacks likewise, others dropped
    ReferenceEntries refused;  // every other entry, as it was read
};

// The entries the media process may open and those it refuses, each in the
// file's order.
SplitEntries SplitPlayable(const ReferenceEntries& entries);

}  // namespace nilo::media
