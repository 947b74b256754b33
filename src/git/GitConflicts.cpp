/*
 * Cuts a conflicted file into chunks for a card and later writes the kept chunks back.
 * openConflictResolver reads the file, parses it and appends the card; saveConflictResolution
 * works from the card's data alone, without reading the file again, and stages the file only once
 * it is written. Parser and joiner must stay mirrors of each other: a chunk's content carries no
 * closing newline, and the join puts exactly one between two chunks.
 */
#include "git/GitConflicts.h"

#include "platform/Uuid.h"
#include "session/PayloadRecords.h"
#include "shell/ShellQuote.h"
#include "tab/CommandEntryPoints.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace Pemrox {

namespace {

ConflictChunk chunk(ConflictChunkType type, const QStringList &lines)
{
    return ConflictChunk{newUuidText(), type, lines.join(u'\n'), false};
}

// Returns the error message, or nothing on success. text may already be overwritten when the
// decoding fails, so look at the result first.
std::optional<QString> readUtf8(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    // Stateless makes a multi-byte sequence cut off at the end of the file an error instead of a
    // state kept for further input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder(bytes);
    if (decoder.hasError())
        return u"The file is not valid UTF-8 text."_qs;
    return std::nullopt;
}

} // namespace

// For example, the lines "a", "<<<<<<< x", "b", "=======", "c", ">>>>>>> y", "d" give normal "a",
// current "b", incoming "c" and normal "d".
QList<ConflictChunk> parseConflictChunks(const QString &text)
{
    enum class State { outside, current, base, incoming };
    QList<ConflictChunk> chunks;
    QStringList normal;   // text outside conflicts, pending
    QStringList block;    // every line of the open conflict, markers included
    QStringList current;
    QStringList incoming;
    State state = State::outside;

    const auto flushNormal = [&] {
        if (!normal.isEmpty())
            chunks.push_back(chunk(ConflictChunkType::normal, normal));
        normal.clear();
    };
    // A conflict that does not close properly is text as it stands.
    const auto abandon = [&] {
        // block holds the lines in file order with their markers, so nothing is lost and the text
        // before and after stays one normal chunk.
        normal += block;
        block.clear();
        current.clear();
        incoming.clear();
        state = State::outside;
    };

    for (const QString &line : text.split(u'\n')) {
        // A new opening marker inside a conflict: the open one was no conflict.
        if (state != State::outside && line.startsWith(u"<<<<<<<"))
            abandon();
        switch (state) {
        case State::outside:
            if (line.startsWith(u"<<<<<<<")) {
                state = State::current;
                block = {line};
            } else {
                normal << line;
            }
            break;
        case State::current:
            block << line;
            if (line.startsWith(u"|||||||"))
                state = State::base;
            else if (line.startsWith(u"======="))
                state = State::incoming;
            else if (line.startsWith(u">>>>>>>"))
                abandon();
            else
                current << line;
            break;
        case State::base:
            // Base lines go into block only: they vanish when the conflict closes but come back as
            // text if it is abandoned.
            block << line;
            if (line.startsWith(u"======="))
                state = State::incoming;
            else if (line.startsWith(u">>>>>>>"))
                abandon();
            break;
        case State::incoming:
            if (line.startsWith(u">>>>>>>")) {
                // The text before the conflict is pushed only now, because until the closing
                // marker the conflict could still have turned into more of that text.
                flushNormal();
                // A side without lines gets no chunk, so a conflict may yield one side or none.
                if (!current.isEmpty())
                    chunks.push_back(chunk(ConflictChunkType::current, current));
                if (!incoming.isEmpty())
                    chunks.push_back(chunk(ConflictChunkType::incoming, incoming));
                block.clear();
                current.clear();
                incoming.clear();
                state = State::outside;
            } else {
                block << line;
                if (line.startsWith(u"======="))
                    abandon();
                else
                    incoming << line;
            }
            break;
        }
    }
    // The text ended inside an open conflict.
    if (state != State::outside)
        abandon();
    flushNormal();
    return chunks;
}

QString resolvedConflictText(const GitConflictData &data)
{
    // With both sides selected they follow each other in chunk order; with neither, the conflict
    // disappears from the text.
    QStringList kept;
    for (const ConflictChunk &c : data.chunks) {
        if (c.type == ConflictChunkType::normal || c.isSelected)
            kept << c.content;
    }
    return kept.join(u'\n');
}

// Both paths complete the run with exit code 0; a file that cannot be read shows only as output
// text.
void openConflictResolver(TabContext &tab, const CommandRun &run, const QString &filePath)
{
    const QString fullPath = filePath.startsWith(u'/') ? filePath : tab.currentPath() + u'/' + filePath;
    QString text;
    if (const auto error = readUtf8(fullPath, text)) {
        tab.appendOutputEntry(u"Error reading conflict file: "_qs + *error + u'\n');
        tab.completeCommand(run, 0);
        return;
    }
    tab.appendRecord(EntryType::gitConflictUI, GitConflictData{fullPath, parseConflictChunks(text)});
    tab.completeCommand(run, 0);
}

void saveConflictResolution(TabContext &tab, CommandEntryPoints &entryPoints, const GitConflictData &data,
                            const QString &folder)
{
    QSaveFile file(data.filePath);
    const QByteArray bytes = resolvedConflictText(data).toUtf8();
    // Until commit succeeds the target keeps its old content, and a failure returns before
    // anything is staged.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        tab.appendOutputEntry(u"❌ Failed to save resolution: "_qs + file.errorString() + u'\n');
        return;
    }
    tab.appendOutputEntry(u"✅ Resolved conflict for "_qs + data.filePath + u'\n');
    // Quoting keeps a path with blanks one argument of the line.
    const QString line = u"git add "_qs + shellQuote(data.filePath);
    const CommandRun run = folder.isEmpty() ? tab.beginCommand(line) : tab.beginCommandIn(line, folder);
    entryPoints.runGitGenericCommand(tab, run, line, u"add"_qs);
}

} // namespace Pemrox
