#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace Pemrox {

// Shape and place of the camera picture in a recorded frame, stored as text
// under recordingCameraShape and recordingCameraPosition.
enum class CameraOverlayShape { circle, rectangle };

enum class CameraOverlayPosition {
    topLeft,
    topCenter,
    topRight,
    middleLeft,
    middleCenter,
    middleRight,
    bottomLeft,
    bottomCenter,
    bottomRight,
};

inline constexpr std::array allCameraOverlayShapes{CameraOverlayShape::circle, CameraOverlayShape::rectangle};

inline constexpr std::array allCameraOverlayPositions{
    CameraOverlayPosition::topLeft,    CameraOverlayPosition::topCenter,    CameraOverlayPosition::topRight,
    CameraOverlayPosition::middleLeft, CameraOverlayPosition::middleCenter, CameraOverlayPosition::middleRight,
    CameraOverlayPosition::bottomLeft, CameraOverlayPosition::bottomCenter, CameraOverlayPosition::bottomRight,
};

QString rawValue(CameraOverlayShape shape);
QString rawValue(CameraOverlayPosition position);

// Exact, case-sensitive match of the raw value.
std::optional<CameraOverlayShape> cameraOverlayShapeFromRawValue(QStringView text);
std::optional<CameraOverlayPosition> cameraOverlayPositionFromRawValue(QStringView text);

// A stored text that names no case: circle, bottomRight.
CameraOverlayShape cameraOverlayShapeOrDefault(QStringView text);
CameraOverlayPosition cameraOverlayPositionOrDefault(QStringView text);

// Grid cell: row 0 is the top, column 0 the left; index = 3 × row + column.
constexpr int gridRow(CameraOverlayPosition position) { return int(position) / 3; }
constexpr int gridColumn(CameraOverlayPosition position) { return int(position) % 3; }
constexpr int gridIndex(CameraOverlayPosition position) { return int(position); }

} // namespace Pemrox
