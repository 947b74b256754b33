#pragma once

#include "packages/BrewService.h"

#include <QString>

#include <optional>

namespace Pemrox {

// A name as one shell word: unchanged when it holds only characters the
// shell takes literally, else single-quoted.
QString brewShellWord(const QString &name);

// prefix ("brew install ", "brew uninstall "), "--cask " for a cask, then
// the name as one shell word. None when the name fails isValidBrewName.
std::optional<QString> brewPackageLine(const QString &prefix, const QString &name, BrewPackageType type);

// "brew upgrade " and the formula's name, or none for an invalid name.
std::optional<QString> brewUpgradeLine(const QString &name);

} // namespace Pemrox
