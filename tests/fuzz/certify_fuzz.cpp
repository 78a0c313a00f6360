// The certification file is written by another program on the seat: any
// bytes, in any code page, must give four fields that fit the portal's room.
#include "identity/certification.h"
#include "tests/fuzz/fuzz_support.h"
#include "platform/code_page.h"

#include <algorithm>
#include <optional>

using namespace nilo;

namespace {

bool FitsThePortal(const std::u16string& field) {
    // A cut field never ends in the first half of a surrogate pair.
    const bool endsInHalfPair = !field.empty() && field.back() >= 0xD800 && field.back() <= 0xDBFF;
    return field.size() < 49 || (field.size() == 49 && !endsInHalfPair);
}

}  // namespace

// Input: one byte choosing the seat's code page, then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string path = fuzz::SeatFolder() + "/connect_certify.txt";
    static const std::u16string file = (fuzz::ResetSeat(), fuzz::WindowsPath(path));
    SetACP(fuzz::CodePageFor(data[0]));
    const std::string bytes = fuzz::Bytes(data + 1, size - 1);
    fuzz::WriteFile(path, data + 1, size - 1);

    // The record's cut: with three commas the fields and commas give the
    // record back, less one line break at its end.
    const CertifyRecord record = CutCertifyRecord(bytes);
    std::string joined = record.fields[0] + "," + record.fields[1] + "," + record.fields[2] + "," + record.fields[3];
    std::string expected = bytes;
    if (expected.size() >= 2 && expected.compare(expected.size() - 2, 2, "\r\n") == 0) expected.resize(expected.size() - 2);
    else if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    size_t commas = 0;
    for (char c : expected) commas += c == ',';
    if (commas >= 3) FUZZ_CHECK(joined == expected);

    // A first reading always changes the identity, unless the file holds the
    // id the seat has; the same file read again does not.
    const std::u16string held = u"\xFFFF\xFFFF-never-an-id";
    const std::string asRead = bytes.substr(0, std::min<size_t>(bytes.find('\0'), 256));  // as the file is read
    const CertifyFields parsed = CertifyFieldsFromRecord(asRead);
    const std::optional<CertifyFields> first = ReadCertifyChange(file, held);
    FUZZ_CHECK(first.has_value() || parsed.id == held);
    if (!first) return 0;
    FUZZ_CHECK(!ReadCertifyChange(file, first->id).has_value());
    for (const std::u16string* field : {&first->lTime, &first->id, &first->gender, &first->age})
        FUZZ_CHECK(FitsThePortal(*field));
    FUZZ_CHECK(parsed.lTime == first->lTime && parsed.id == first->id && parsed.gender == first->gender &&
               parsed.age == first->age);
    return 0;
}
