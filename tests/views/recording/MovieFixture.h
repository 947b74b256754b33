#pragma once

#include <QSize>
#include <QString>

namespace Pemrox::Test {

// Writes a movie of the given size and length: a blue picture, turning red
// from 0.9 s on (so the frame at 1 s is red). Empty on failure.
QString makeFixtureMovie(const QString &path, QSize size, double seconds);

} // namespace Pemrox::Test
