#pragma once

#include <QString>

#include <optional>

namespace Pemrox {

// The permission toggles the checks of generated code read, taken as a plain
// value so the checks stay pure. The defaults are the settings' defaults.
struct CodePermissions
{
    bool createFilesOrFolders = true;
    bool deleteFilesOrFolders = false;
    bool executeScripts = false;
    bool network = false;

    // From anything with the settings' toggle getters (AppSettings).
    template<typename Settings>
    static CodePermissions from(const Settings &settings)
    {
        return {settings.createFilesOrFolders(), settings.deleteFilesOrFolders(), settings.executeScripts(),
                settings.network()};
    }
};

// Whether a script starts shell commands or child processes: fixed,
// case-sensitive substrings anywhere in the text (comments and strings too),
// including the helper-library calls that run processes.
bool usesShellOrProcess(const QString &code);

// The first reason to refuse a script under the toggles (a text beginning
// "Permission denied: "), or nothing. Case-insensitive substring tests, helper
// library calls included.
std::optional<QString> checkCodePermissions(const QString &code, const CodePermissions &permissions);

// Both checks the way a code job asks them, on the code as sent and again on
// the normalized code that will run: either refusal refuses.
struct CodeVerdict
{
    enum class Refusal { none, executeScripts, permission };
    Refusal refusal = Refusal::none;
    // The checkCodePermissions text for a permission refusal.
    QString message;

    bool allowed() const { return refusal == Refusal::none; }
};
CodeVerdict checkGeneratedCode(const QString &code, const CodePermissions &permissions);

} // namespace Pemrox
