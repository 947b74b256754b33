#pragma once

// Build configuration values: backend addresses and client keys fixed when the
// app is built. CMake writes them into pemrox.conf next to the executable
// (KEY=VALUE lines); PEMROX_CONFIG_FILE may name another file. Every call reads
// the file again; nothing is cached. Used by the account session, the update
// service and the AI client.

#include <QString>
#include <QUrl>

#include <optional>

namespace Pemrox::Config {

// The https address of the production project, used when SUPABASE_URL is unusable.
inline constexpr auto builtInProjectURL = "https://pemrox.supabase.co";

// The file the values are read from.
QString configFilePath();

// The raw value of key as the file holds it; nothing when the file or the key is missing.
std::optional<QString> rawConfigValue(const QString &key);

// The value of key; a missing or empty value stops the program with a message naming the key.
QString configValue(const QString &key);

// Trims the value and turns the ":/$()/" escaping back into "://". Returns the
// address text when it has a host, else the fallback (with a warning in the
// system log), else the repaired text as it is.
QString sanitizedConfigURL(const QString &value, const std::optional<QString> &fallback = std::nullopt);

// The web sign-in page; nothing when unset or unusable. Never stops the program.
std::optional<QUrl> loginURL();

// API_BASE_URL + "/api" + "/chat/terminal", joined as they stand.
QString chatEndpointURL();

// SUPABASE_URL repaired, with the built-in project address as fallback.
QString projectURLText();

// The account backend's project address; always has a host.
QUrl projectURL();

// The Ed25519 public key (base64 of the 32 raw bytes) that update archives are signed with.
QString updatePublicKey();

} // namespace Pemrox::Config
