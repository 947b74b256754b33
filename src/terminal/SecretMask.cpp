/*
 * Finds the password in each /crypto command of a line and covers it with the mask. maskSecrets
 * searches for the command word, checks what stands on either side of it and steps over two words
 * with nextArgumentWord, the splitter that argumentWords uses too. The spans are collected first
 * and replaced afterwards.
 */
#include "terminal/SecretMask.h"

#include "platform/Blanks.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <utility>

namespace Pemrox {

namespace {

const QString cryptoWord = QStringLiteral("/crypto");

// What may stand right before a command word: the line's start, a blank, a
// shell separator or an opening quote or bracket.
bool opensCommand(QStringView line, qsizetype at)
{
    if (at == 0)
        return true;
    const QChar c = line.at(at - 1);
    return isHorizontalBlank(c) || QStringView(u";&|()\n\r`\"'{").contains(c);
}

bool isArgumentBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

std::pair<qsizetype, qsizetype> nextArgumentWord(QStringView line, qsizetype from)
{
    qsizetype start = std::max<qsizetype>(from, 0);
    while (start < line.size() && isArgumentBlank(line.at(start)))
        ++start;
    qsizetype end = start;
    while (end < line.size() && !isArgumentBlank(line.at(end)))
        ++end;
    return {start, end};
}

QStringList argumentWords(QStringView line)
{
    QStringList words;
    for (auto word = nextArgumentWord(line, 0); word.first < line.size(); word = nextArgumentWord(line, word.second))
        words.append(line.sliced(word.first, word.second - word.first).toString());
    return words;
}

QString maskSecrets(const QString &line)
{
    QList<std::pair<qsizetype, qsizetype>> secrets;
    for (qsizetype at = line.indexOf(cryptoWord); at >= 0; at = line.indexOf(cryptoWord, at + 1)) {
        const qsizetype end = at + cryptoWord.size();
        // Both ends must delimit the word: "/tmp/crypto a b" and "/cryptox a b" stay as they are.
        if (!opensCommand(line, at) || (end < line.size() && !isHorizontalBlank(line.at(end))))
            continue;
        // Word 1 is the file, word 2 the password, as the command reads them.
        const auto file = nextArgumentWord(line, end);
        // In "/crypto a.txt pw" the file is [8, 13) and the password [14, 16).
        const auto password = nextArgumentWord(line, file.second);
        if (password.first < line.size())
            secrets.append(password);
    }
    QString masked = line;
    // Goes from last to first, because the mask may differ in length from the password and would
    // shift the later spans.
    for (auto it = secrets.crbegin(); it != secrets.crend(); ++it)
        masked.replace(it->first, it->second - it->first, secretMask);
    return masked;
}

} // namespace Pemrox
