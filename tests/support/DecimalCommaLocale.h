#pragma once
// A locale whose decimal separator is a comma, for tests that show numbers ignore the process's
// locale: the system's de_DE when it has one, else one made with localedef in a scratch folder.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>

namespace test_support {

// The locale (free it with freelocale), or nullptr when none can be made here.
inline locale_t decimalCommaLocale(const std::filesystem::path& scratch) {
    if (const auto locale = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr))) return locale;
    const auto command = "localedef -i de_DE -f UTF-8 '" + (scratch / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return static_cast<locale_t>(nullptr);
    setenv("LOCPATH", scratch.c_str(), 1);
    const auto locale = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    unsetenv("LOCPATH");
    return locale;
}

} // namespace test_support
