#pragma once

#include <QString>

namespace Pemrox {

// Parts of the program the start does not load: each is a shared library
// "libpemrox-<name>.so" in moduleFolder(), opened on first use with every
// symbol bound at once and kept for the life of the process. A module binds
// to the program's own copy of everything below it, so the program that opens
// one exports its symbols (pemrox_module_host in CMake).
// The folder of the modules: beside the program's folder, as built and as installed.
QString moduleFolder();

// Opens the module (once; later calls give the first answer) and returns the
// address of its C-linkage symbol, or null with the reason in *error. Any thread.
void *moduleSymbol(const QString &module, const char *symbol, QString *error = nullptr);

// moduleSymbol as a function of type F.
template<class F>
F *moduleFunction(const QString &module, const char *symbol, QString *error = nullptr)
{
    return reinterpret_cast<F *>(moduleSymbol(module, symbol, error));
}

} // namespace Pemrox
