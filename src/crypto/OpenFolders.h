#pragma once

#include <QString>

namespace Pemrox {

// Where folder decryptions are under way, so that the next /crypto anywhere
// removes the hidden temporary folder (and the plaintext in it) that a killed
// one left, not only the next one into the same folder. One line per open
// folder in openFoldersFile(): "<pid> <start time> <parent folder as hex>",
// read and rewritten under a lock.

// Adds the line of this process for parent while it lives; the line goes
// with it.
class OpenFolderRecord final
{
public:
    explicit OpenFolderRecord(const QString &parent);
    ~OpenFolderRecord();
    OpenFolderRecord(const OpenFolderRecord &) = delete;
    OpenFolderRecord &operator=(const OpenFolderRecord &) = delete;

private:
    QByteArray m_line;
};

// Removes the abandoned temporary folders below each parent whose process is
// gone, and drops those lines. The number of folders removed.
int sweepAbandonedFolders();

// $XDG_STATE_HOME/pemrox/crypto-open-folders (~/.local/state when unset).
QString openFoldersFile();

} // namespace Pemrox
