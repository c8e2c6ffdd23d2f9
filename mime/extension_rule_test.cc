#include "mime/extension_rule.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Session-sized: kept off the stack.
HeldBytes held;

// The name as the extension rule leaves it, each character read literally.
std::string judged(const std::string& name) {
    startHeldBytes(&held);
    holdLine(&held, name.data(), name.size());
    PatternScanner scanner;
    scanStart(&scanner, &EXTENSION_SET);
    for (std::size_t i = 0; i < name.size(); ++i) {
        scanTake(&scanner, &held, static_cast<unsigned char>(name[i]), literalRef(i));
    }
    scanEnd(&scanner);
    return std::string(held.bytes, held.used);
}

struct NameCase {
    const char* name;
    const char* judged;
};

// Every executable extension, in either letter case, has its full stop
// defused wherever it stands in a name; other names are left alone.
const NameCase NAME_CASES[] = {
    {"setup.exe", "setup_exe"}, {"a.COM", "a_COM"},       {"a.Scr", "a_Scr"},
    {"a.pif", "a_pif"},         {"a.lnk", "a_lnk"},       {"a.dll", "a_dll"},
    {"a.cpl", "a_cpl"},         {"a.bat", "a_bat"},       {"a.cmd", "a_cmd"},
    {"a.js", "a_js"},           {"a.vbs", "a_vbs"},       {"a.exe.txt", "a_exe.txt"},
    {"a..exe", "a._exe"},       {"a.ex.exe", "a.ex_exe"}, {"report.pdf", "report.pdf"},
    {"a.ex", "a.ex"},           {"a.e xe", "a.e xe"},     {"", ""},
};

TEST(ExtensionRuleTest, DefusesTheFullStopOfEveryExecutableExtension) {
    for (const NameCase& c : NAME_CASES) {
        EXPECT_EQ(judged(c.name), c.judged) << c.name;
    }
}

}  // namespace
