#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Pemrox {

// The errors of the AI chat client, each with its fixed text for the user.
struct AIError
{
    enum class Kind {
        serverError,      // status
        apiError,         // message
        unknown,          // status
        notAuthenticated,
        noToken,
        invalidURL,
        invalidResponse,
        decodeFailed,
        unauthorized,
        forbidden,
        rateLimited,
    };

    Kind kind = Kind::unknown;
    int status = 0;
    QString message;

    static AIError serverError(int status) { return {Kind::serverError, status, {}}; }
    static AIError apiError(QString message) { return {Kind::apiError, 0, std::move(message)}; }
    static AIError unknown(int status) { return {Kind::unknown, status, {}}; }
    static AIError of(Kind kind) { return {kind, 0, {}}; }

    QString description() const;
    bool operator==(const AIError &) const = default;
};

// The error of a failed reply (status outside 200-299): 401, 403, 429 and
// 500-599 have their own cases; any other status gives the body as an
// apiError when it is valid UTF-8, else unknown with the status.
AIError mapHTTPError(int status, const std::optional<QByteArray> &body);

// The bytes as UTF-8 text; nothing when they are not valid UTF-8. A leading
// byte-order mark stays in the text.
std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes);

} // namespace Pemrox
