// The module "audio": the audio player card, on Qt Multimedia.
#include "modules/ModuleCards.h"
#include "views/ai/AIAudioPlayerView.h"

using namespace Pemrox;

extern "C" Q_DECL_EXPORT CardRegistry &pemrox_audio_cards()
{
    return moduleCards<registerAudioCards>();
}
