#pragma once

#include <QString>

#include <array>

namespace Pemrox {

// The sections of the helper library put in front of generated code, in the
// order they appear in a script. The first three are always included; the
// others only when the code names one of their functions.
enum class LibrarySection {
    commonVariables,
    aiToolHelpers,
    uiDisplayFunctions,
    shellCommands,
    fileOrganization,
    systemInfo,
    imageHelpers,
    pdfOperations,
    browserAutomation,
    textTranslation,
};
inline constexpr std::size_t librarySectionCount = 10;

// The texts of the ten sections, each opened by its MARK line and ending with
// a line break.
struct ScriptLibrary
{
    std::array<QString, librarySectionCount> sections;

    const QString &text(LibrarySection section) const { return sections[std::size_t(section)]; }
    // The library compiled into the program (resources/script-library/).
    static const ScriptLibrary &embedded();
};

// The browser helpers' JavaScript table (a JSON object of name → script) as
// the Swift dictionary `_browserScripts`, and a browser section with it
// after its MARK line.
QString browserScriptTable(const QByteArray &json);
QString withBrowserScripts(const QString &section, const QByteArray &json);

// The optional sections that code selects: its triggers, plus the sections
// those depend on.
std::array<bool, librarySectionCount> selectLibrarySections(const QString &normalizedCode);

// The complete script for generated code: imports, the helper library and the
// normalized code, unchanged after a "// MARK: - User Code" line. Pure.
QString buildSwiftScript(const QString &code);
QString buildSwiftScript(const QString &code, const ScriptLibrary &library);

} // namespace Pemrox
