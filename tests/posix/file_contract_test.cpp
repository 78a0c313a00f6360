// The files' and profile's contract cases (tests/contract) against the POSIX
// backend, each case a test of its own.
#include "tests/contract/file_cases.h"
#include "tests/posix/temp_dir.h"

#include <gtest/gtest.h>

#include <ostream>

namespace nilo::contract {
// For GoogleTest's messages: a case by its name.
void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }
}  // namespace nilo::contract

namespace nilo {
namespace {

using contract::FileCase;

class FileContract : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileContract, Holds) {
    test::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    contract::FileRig rig;
    rig.fail = [](const char* file, int line, const std::string& what) { ADD_FAILURE_AT(file, line) << what; };
    rig.path = [&](const char* name) { return dir.WinPath(name); };
    rig.write = [&](const char* name, const std::string& bytes) { test::WriteBytes(dir.Path(name), bytes); };
    rig.read = [&](const char* name) {
        return access(dir.Path(name).c_str(), F_OK) == 0 ? test::ReadBytes(dir.Path(name)) : std::string("<none>");
    };
    GetParam().run(rig);
}

std::string CaseName(const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Posix, FileContract, ::testing::ValuesIn(contract::FileCases()), CaseName);

}  // namespace
}  // namespace nilo
