#pragma once

namespace Pemrox {

// What the input line is about to ask the assistant for. Only ever set back to
// none (a slash line is submitted, a suggestion is applied, the popup closes);
// nothing reads it.
enum class AICommandMode { none, general, fileSelection };

} // namespace Pemrox
