/*
 * Turns failed HTTP replies into typed errors and errors into user text. A reply's body is used
 * only when its status has no case of its own and its bytes decode strictly.
 */
#include "ai/AIError.h"

#include <QStringDecoder>

namespace Pemrox {

QString AIError::description() const
{
    switch (kind) {
    case Kind::serverError:
        return u"Server error: "_qs + QString::number(status);
    case Kind::apiError:
        return u"API error: "_qs + message;
    case Kind::unknown:
        return u"Unknown error: "_qs + QString::number(status);
    case Kind::notAuthenticated:
        return u"You need to login to use this feature"_qs;
    case Kind::noToken:
        return u"Session expired, please login again"_qs;
    case Kind::invalidURL:
        return u"Invalid API URL"_qs;
    case Kind::invalidResponse:
        return u"Invalid server response"_qs;
    case Kind::decodeFailed:
        return u"Failed to process response"_qs;
    case Kind::unauthorized:
        return u"Unauthorized access - please login again"_qs;
    case Kind::forbidden:
        return u"Access denied"_qs;
    case Kind::rateLimited:
        return u"Too many requests - please wait"_qs;
    }
    // Reached only if kind holds a value outside the enum.
    return {};
}

std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error, such as the lone bytes E2 82,
    // instead of keeping it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion to QString runs the decoder, so hasError() means something only after this
    // line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

AIError mapHTTPError(int status, const std::optional<QByteArray> &body)
{
    if (status == 401)
        return AIError::of(AIError::Kind::unauthorized);
    if (status == 403)
        return AIError::of(AIError::Kind::forbidden);
    if (status == 429)
        return AIError::of(AIError::Kind::rateLimited);
    if (status >= 500 && status <= 599)
        return AIError::serverError(status);
    // A 404 with body "gone" reads "API error: gone"; an empty but present body still gives an
    // apiError, with no text.
    if (body) {
        if (auto text = decodeUtf8Strictly(*body))
            return AIError::apiError(*text);
    }
    return AIError::unknown(status);
}

} // namespace Pemrox
