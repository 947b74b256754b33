#pragma once

// Every URL the app hands to the desktop while it lives, opened nowhere.

#include "platform/DesktopServices.h"

#include <QList>
#include <QUrl>

namespace Pemrox::Test {

struct RecordedOpens
{
    QList<QUrl> urls;
    RecordedOpens()
    {
        DesktopServices::setOpenUrlHandler([this](const QUrl &url) {
            urls.append(url);
            return true;
        });
    }
    ~RecordedOpens() { DesktopServices::setOpenUrlHandler({}); }
    RecordedOpens(const RecordedOpens &) = delete;
    RecordedOpens &operator=(const RecordedOpens &) = delete;
};

} // namespace Pemrox::Test
