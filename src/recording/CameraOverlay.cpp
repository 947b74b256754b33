/*
 * Converts the camera overlay's shape and position to and from their stored texts, using one table
 * for each enum in both directions.
 */
#include "recording/CameraOverlay.h"

namespace Pemrox {

namespace {

// The enum value is the index, so the order must match the enum: position 8 is "bottomRight".
// Changing a text makes values already stored under it fall back to the default.
constexpr std::array<const char16_t *, 2> shapeTexts{u"circle", u"rectangle"};
constexpr std::array<const char16_t *, 9> positionTexts{
    u"topLeft",    u"topCenter",    u"topRight",    u"middleLeft", u"middleCenter",
    u"middleRight", u"bottomLeft", u"bottomCenter", u"bottomRight",
};

// Returns the first exact match's index as the enum value, or nothing for unknown or empty text;
// the OrDefault functions then supply their fallback.
template <typename E, std::size_t N>
std::optional<E> fromText(QStringView text, const std::array<const char16_t *, N> &texts)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QStringView(texts[i]))
            return E(i);
    }
    return std::nullopt;
}

} // namespace

QString rawValue(CameraOverlayShape shape)
{
    return QString::fromUtf16(shapeTexts[std::size_t(shape)]);
}

QString rawValue(CameraOverlayPosition position)
{
    return QString::fromUtf16(positionTexts[std::size_t(position)]);
}

std::optional<CameraOverlayShape> cameraOverlayShapeFromRawValue(QStringView text)
{
    return fromText<CameraOverlayShape>(text, shapeTexts);
}

std::optional<CameraOverlayPosition> cameraOverlayPositionFromRawValue(QStringView text)
{
    return fromText<CameraOverlayPosition>(text, positionTexts);
}

CameraOverlayShape cameraOverlayShapeOrDefault(QStringView text)
{
    return cameraOverlayShapeFromRawValue(text).value_or(CameraOverlayShape::circle);
}

CameraOverlayPosition cameraOverlayPositionOrDefault(QStringView text)
{
    return cameraOverlayPositionFromRawValue(text).value_or(CameraOverlayPosition::bottomRight);
}

} // namespace Pemrox
