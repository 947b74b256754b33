/*
 * Puts a layer on the slash entry points that answers runCryptoCommand itself and forwards the
 * rest to the layer below.
 */
#include "crypto/feature/CryptoFeature.h"

#include "commands/SlashCommandEntryPoints.h"

#include "crypto/CryptoCommand.h"
#include "crypto/CryptoStorage.h"

namespace Pemrox {

namespace {

class CryptoEntryPoints final : public ForwardingSlashCommandEntryPoints
{
public:
    using ForwardingSlashCommandEntryPoints::ForwardingSlashCommandEntryPoints;

    void runCryptoCommand(TabContext &tab, const CommandRun &run, const QString &path, const QString &password,
                          bool encrypt) override
    {
        // The qualifier picks the free function over this method. shared is passed as a function,
        // not called, so this line does not itself create the store.
        Pemrox::runCryptoCommand(tab, run, path, password, encrypt, &CryptoStorage::shared);
    }
};

} // namespace

Feature cryptoFeature()
{
    Feature feature;
    feature.name = u"encryption"_qs;
    feature.slashEntryPoints = [](std::shared_ptr<SlashCommandEntryPoints> below) {
        return std::make_shared<CryptoEntryPoints>(std::move(below));
    };
    return feature;
}

} // namespace Pemrox
