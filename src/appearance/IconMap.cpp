/*
 * Turns symbol names into tinted pixmaps and icons. pixmap() looks in the pixmap cache, then
 * resolves the symbol through adwaitaName(), takes the SVG from the drawings built in here or from
 * the installed Adwaita set, renders it and recolours it. A name that leads nowhere gets the
 * generic question icon, or a hand-painted one when that cannot be loaded either. The look-up
 * tables are function-local statics, built on first use and constant afterwards; listIconsAhead()
 * starts the directory scan early.
 */
#include "appearance/IconMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>
#include <QThread>
#include <QThreadPool>

namespace Pemrox {

namespace {

// Symbol name -> Adwaita symbolic icon name.
const QHash<QString, QString> &symbolTable()
{
    // A variant needs no entry if its base name gives the right icon, since adwaitaName() drops
    // trailing parts until something matches. It needs one where the shorter form would give
    // another icon: without its own entry "circle.fill" would fall back to "circle" and draw radio
    // instead of media-record. An icon name starting with "pemrox-" has to exist in ownIcons().
    static const QHash<QString, QString> table{
        // files and folders
        {u"folder"_qs, u"folder"_qs},
        {u"folder.badge.questionmark"_qs, u"folder"_qs},
        {u"text.alignleft"_qs, u"format-justify-left"_qs},
        {u"folder.badge.gearshape"_qs, u"folder-templates"_qs},
        {u"folder.fill.badge.gearshape"_qs, u"folder-templates"_qs},
        {u"folder.badge.plus"_qs, u"folder-new"_qs},
        {u"doc"_qs, u"text-x-generic"_qs},
        {u"doc.text"_qs, u"text-x-generic"_qs},
        {u"doc.plaintext"_qs, u"text-x-generic"_qs},
        {u"text.page"_qs, u"text-x-generic"_qs},
        {u"doc.richtext"_qs, u"x-office-document"_qs},
        {u"doc.zipper"_qs, u"package-x-generic"_qs},
        {u"doc.on.doc"_qs, u"edit-copy"_qs},
        {u"doc.badge.plus"_qs, u"document-new"_qs},
        {u"doc.badge.arrow.up"_qs, u"document-send"_qs},
        {u"arrow.up.doc"_qs, u"document-send"_qs},
        {u"doc.badge.ellipsis"_qs, u"view-more-horizontal"_qs},
        {u"doc.fill.badge.ellipsis"_qs, u"view-more-horizontal"_qs},
        {u"doc.text.magnifyingglass"_qs, u"edit-find"_qs},
        {u"lock.doc"_qs, u"channel-secure"_qs},
        {u"swift"_qs, u"text-x-generic"_qs},
        {u"curlybraces"_qs, u"text-x-generic"_qs},
        {u"chevron.left.forwardslash.chevron.right"_qs, u"format-text-rich"_qs},
        {u"list.bullet.indent"_qs, u"format-indent-more"_qs},
        {u"photo"_qs, u"image-x-generic"_qs},
        {u"photo.on.rectangle"_qs, u"folder-pictures"_qs},
        {u"music.note"_qs, u"audio-x-generic"_qs},
        {u"film"_qs, u"video-x-generic"_qs},
        {u"archivebox"_qs, u"package-x-generic"_qs},
        {u"shippingbox"_qs, u"package-x-generic"_qs},
        {u"app"_qs, u"application-x-executable"_qs},
        {u"externaldrive"_qs, u"drive-harddisk"_qs},
        {u"sdcard"_qs, u"media-flash"_qs},
        {u"terminal"_qs, u"utilities-terminal"_qs},
        {u"apple.terminal"_qs, u"utilities-terminal"_qs},
        {u"globe"_qs, u"web-browser"_qs},
        {u"paintbrush"_qs, u"applications-graphics"_qs},
        {u"gearshape"_qs, u"emblem-system"_qs},
        {u"gear"_qs, u"emblem-system"_qs},
        {u"hammer"_qs, u"applications-engineering"_qs},
        {u"book"_qs, u"accessories-dictionary"_qs},
        {u"trash"_qs, u"user-trash"_qs},
        {u"mug"_qs, u"package-x-generic"_qs}, // the Homebrew cards
        {u"cube.box"_qs, u"package-x-generic"_qs},
        {u"cube"_qs, u"package-x-generic"_qs},
        {u"app.badge"_qs, u"application-x-executable"_qs},
        {u"wrench.and.screwdriver"_qs, u"applications-engineering"_qs},
        {u"cylinder"_qs, u"drive-multidisk"_qs},
        {u"list.bullet"_qs, u"view-list"_qs},
        {u"square.grid.2x2"_qs, u"view-app-grid"_qs},
        // git
        {u"arrow.triangle.branch"_qs, u"media-playlist-shuffle"_qs},
        {u"arrow.branch"_qs, u"media-playlist-shuffle"_qs},
        {u"arrow.triangle.merge"_qs, u"media-playlist-consecutive"_qs},
        {u"arrow.triangle.2.circlepath"_qs, u"view-refresh"_qs},
        {u"clock.arrow.circlepath"_qs, u"document-open-recent"_qs},
        {u"clock.arrow.2.circlepath"_qs, u"document-open-recent"_qs},
        // status
        {u"checkmark"_qs, u"object-select"_qs},
        {u"checkmark.circle"_qs, u"emblem-ok"_qs},
        {u"xmark"_qs, u"window-close"_qs},
        {u"xmark.circle"_qs, u"process-stop"_qs},
        {u"exclamationmark.triangle"_qs, u"dialog-warning"_qs},
        {u"exclamationmark"_qs, u"dialog-warning"_qs},
        {u"info.circle"_qs, u"dialog-information"_qs},
        {u"questionmark.circle"_qs, u"pemrox-question-circle"_qs},
        {u"circle"_qs, u"radio"_qs},
        {u"circle.fill"_qs, u"media-record"_qs},
        {u"record.circle"_qs, u"media-record"_qs},
        {u"smallcircle.filled.circle"_qs, u"radio-checked"_qs},
        {u"star"_qs, u"starred"_qs},
        {u"sparkle"_qs, u"starred"_qs},
        {u"sparkles"_qs, u"starred"_qs},
        {u"bolt"_qs, u"power-profile-performance"_qs},
        {u"bolt.horizontal.circle"_qs, u"power-profile-performance"_qs},
        {u"clock"_qs, u"appointment-soon"_qs},
        {u"cpu"_qs, u"computer"_qs},
        {u"memorychip"_qs, u"media-flash"_qs},
        {u"internaldrive"_qs, u"drive-harddisk"_qs},
        {u"checklist"_qs, u"checkbox-checked"_qs},
        {u"chart.line.uptrend.xyaxis"_qs, u"pemrox-trend-chart"_qs},
        // security
        {u"lock"_qs, u"changes-prevent"_qs},
        {u"lock.open"_qs, u"changes-allow"_qs},
        {u"lock.shield"_qs, u"security-high"_qs},
        {u"shield"_qs, u"security-medium"_qs},
        {u"shield.lefthalf.filled"_qs, u"security-medium"_qs},
        {u"network"_qs, u"network-workgroup"_qs},
        {u"network.badge.shield.half.filled"_qs, u"network-vpn"_qs},
        // people and devices
        {u"person"_qs, u"avatar-default"_qs},
        {u"person.crop.circle"_qs, u"avatar-default"_qs},
        {u"person.text.rectangle"_qs, u"x-office-address-book"_qs},
        {u"person.crop.rectangle"_qs, u"x-office-address-book"_qs},
        {u"camera"_qs, u"camera-photo"_qs},
        {u"video"_qs, u"camera-video"_qs},
        {u"mic"_qs, u"audio-input-microphone"_qs},
        {u"keyboard"_qs, u"input-keyboard"_qs},
        {u"command"_qs, u"preferences-desktop-keyboard-shortcuts"_qs},
        {u"envelope"_qs, u"mail-unread"_qs},
        {u"number"_qs, u"view-list-ordered"_qs},
        {u"tablecells"_qs, u"x-office-spreadsheet"_qs},
        {u"waveform"_qs, u"audio-x-generic"_qs},
        {u"hand.tap"_qs, u"input-touchpad"_qs},
        {u"4k.tv"_qs, u"tv"_qs},
        // media and actions
        {u"play"_qs, u"media-playback-start"_qs},
        {u"pause"_qs, u"media-playback-pause"_qs},
        {u"stop"_qs, u"media-playback-stop"_qs},
        {u"play.rectangle"_qs, u"video-x-generic"_qs},
        {u"plus"_qs, u"list-add"_qs},
        {u"minus"_qs, u"list-remove"_qs},
        {u"plus.magnifyingglass"_qs, u"zoom-in"_qs},
        {u"minus.magnifyingglass"_qs, u"zoom-out"_qs},
        {u"magnifyingglass"_qs, u"edit-find"_qs},
        {u"pencil"_qs, u"document-edit"_qs},
        {u"link"_qs, u"pemrox-link"_qs},
        {u"ellipsis"_qs, u"view-more-horizontal"_qs},
        {u"text.badge.checkmark"_qs, u"tools-check-spelling"_qs},
        {u"text.badge.plus"_qs, u"list-add"_qs},
        {u"textformat"_qs, u"preferences-desktop-font"_qs},
        {u"textformat.size"_qs, u"preferences-desktop-font"_qs},
        {u"paintpalette"_qs, u"preferences-color"_qs},
        {u"ant"_qs, u"pemrox-ant"_qs},
        {u"aspectratio"_qs, u"zoom-fit-best"_qs},
        {u"power"_qs, u"system-shutdown"_qs},
        {u"eye"_qs, u"view-reveal"_qs},
        {u"eye.slash"_qs, u"view-conceal"_qs},
        {u"square.and.arrow.down"_qs, u"document-save"_qs},
        {u"square.and.arrow.up"_qs, u"document-send"_qs},
        {u"square.resize"_qs, u"view-fullscreen"_qs},
        // arrows and chevrons
        {u"chevron.down"_qs, u"pan-down"_qs},
        {u"chevron.up"_qs, u"pan-up"_qs},
        {u"chevron.right"_qs, u"pan-end"_qs},
        {u"chevron.left"_qs, u"pan-start"_qs},
        {u"arrow.down"_qs, u"go-down"_qs},
        {u"arrow.up"_qs, u"go-up"_qs},
        {u"arrow.right"_qs, u"go-next"_qs},
        {u"arrow.left"_qs, u"go-previous"_qs},
        {u"arrow.down.circle"_qs, u"folder-download"_qs},
        {u"arrow.up.circle"_qs, u"go-up"_qs},
        {u"arrow.right.circle"_qs, u"go-next"_qs},
        {u"arrow.up.right.circle"_qs, u"go-jump"_qs},
        {u"arrow.down.right.circle"_qs, u"go-jump"_qs},
        {u"arrow.up.right.square"_qs, u"send-to"_qs},
        {u"arrow.clockwise"_qs, u"view-refresh"_qs},
        {u"arrow.counterclockwise"_qs, u"edit-undo"_qs},
        {u"arrow.uturn.left"_qs, u"edit-undo"_qs},
        {u"arrow.uturn.backward"_qs, u"edit-undo"_qs},
        {u"arrow.up.left.and.arrow.down.right"_qs, u"view-fullscreen"_qs},
        {u"arrow.up.arrow.down"_qs, u"view-sort-ascending"_qs},
        {u"arrow.left.arrow.right"_qs, u"object-flip-horizontal"_qs},
        {u"arrow.up.to.line"_qs, u"go-top"_qs},
        {u"arrow.right.to.line"_qs, u"go-last"_qs},
        {u"arrow.collapse.vertical"_qs, u"view-restore"_qs},
        // layout
        {u"rectangle"_qs, u"window-maximize"_qs},
        {u"square"_qs, u"checkbox"_qs},
        {u"list.bullet.rectangle.portrait"_qs, u"view-list"_qs},
        {u"rectangle.grid.2x2"_qs, u"view-app-grid"_qs},
        {u"rectangle.stack"_qs, u"view-paged"_qs},
        {u"rectangle.on.rectangle"_qs, u"window-restore"_qs},
        {u"rectangle.split.2x1"_qs, u"view-dual"_qs},
        {u"rectangle.inset.filled"_qs, u"window-maximize"_qs},
        {u"rectangle.portrait.and.arrow.right"_qs, u"system-log-out"_qs},
        {u"sidebar.left"_qs, u"sidebar-show"_qs},
        {u"sidebar.leading"_qs, u"sidebar-show"_qs},
    };
    return table;
}

// Symbols the icon set lacks or draws as something else, drawn here on the
// set's 16 x 16 grid; their names start with "pemrox-".
const QHash<QString, QByteArray> &ownIcons()
{
    // Each value is a whole SVG document, parsed from memory. The black in it only serves as a
    // mask: pixmap() replaces the colour and keeps the coverage, so shape and line width matter
    // here and the stroke colour does not.
    static const QHash<QString, QByteArray> icons{
        // Two chain links, crossed at 45 degrees.
        {u"pemrox-link"_qs,
         QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                           "<g fill='none' stroke='#000' stroke-width='1.8' stroke-linecap='round'>"
                           "<path d='M6.8 9.2 9.2 6.8'/>"
                           "<path d='M7.6 4.4 9.1 2.9a2.6 2.6 0 0 1 3.7 0l.3.3a2.6 2.6 0 0 1 0 3.7L11.6 8.4'/>"
                           "<path d='M8.4 11.6 6.9 13.1a2.6 2.6 0 0 1-3.7 0l-.3-.3a2.6 2.6 0 0 1 0-3.7L4.4 7.6'/>"
                           "</g></svg>")},
        // A small insect: head, body, six legs and two feelers.
        {u"pemrox-ant"_qs,
         QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                           "<g fill='#000'><circle cx='8' cy='3.6' r='1.6'/><ellipse cx='8' cy='7' rx='1.5' ry='1.6'/>"
                           "<ellipse cx='8' cy='11.4' rx='2.4' ry='3'/></g>"
                           "<g fill='none' stroke='#000' stroke-width='1.1' stroke-linecap='round'>"
                           "<path d='M7 2.4 5.6.8M9 2.4 10.4.8'/><path d='M6.6 6.6 3.6 5.2M9.4 6.6 12.4 5.2'/>"
                           "<path d='M6.4 8.2 3.4 9.2M9.6 8.2 12.6 9.2'/><path d='M6.2 10.8 4 13.6M9.8 10.8 12 13.6'/>"
                           "</g></svg>")},
        // A question mark in a ring (the set's question icon is the diamond
        // unknown names are drawn with).
        {u"pemrox-question-circle"_qs,
         QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                           "<g fill='none' stroke='#000' stroke-width='1.6' stroke-linecap='round'>"
                           "<circle cx='8' cy='8' r='6.7'/>"
                           "<path d='M5.9 6.1a2.1 2.1 0 1 1 3 1.9c-.6.3-.9.7-.9 1.3v.3'/></g>"
                           "<circle cx='8' cy='11.7' r='1' fill='#000'/></svg>")},
        // A line rising to an arrow head over two axes.
        {u"pemrox-trend-chart"_qs,
         QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16' viewBox='0 0 16 16'>"
                           "<g fill='none' stroke='#000' stroke-width='1.6' stroke-linecap='round' "
                           "stroke-linejoin='round'>"
                           "<path d='M1.8 1.8v12.4h12.4'/><path d='M4.6 11 7.4 7.6 9.8 9.6 13.4 5'/>"
                           "<path d='M10.6 5h2.8v2.8'/></g></svg>")},
    };
    return icons;
}

// Installed symbolic icons: name -> file, scanned once.
const QHash<QString, QString> &installedIcons()
{
    // A static is initialised once even when threads race for it: a caller that arrives during the
    // scan waits for it to end and then reads the same hash. Icons installed later are not seen
    // until the process restarts.
    static const QHash<QString, QString> icons = [] {
        QHash<QString, QString> result;
        const QString suffix = u"-symbolic.svg"_qs;
        // Covers every folder below scalable. If the directory is missing the hash stays empty,
        // and pixmap() then uses drawGeneric() for symbols outside ownIcons().
        QDirIterator it(IconMap::themeRoot() + u"/scalable"_qs, {u"*-symbolic.svg"_qs}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Drops the 13-character suffix: "edit-find-symbolic.svg" is stored as "edit-find",
            // the form used in symbolTable().
            const QString name = it.fileName().chopped(suffix.size());
            // Files of the same name in different folders share a key, and the one visited last
            // stays.
            result.insert(name, path);
        }
        return result;
    }();
    return icons;
}

constexpr auto genericIconName = u"dialog-question";

// The names drawn with the generic icon, for the checks that every symbol a
// view names has its icon.
QSet<QString> &unknownSymbolSet()
{
    // Filled by pixmap() when a symbol has no match in the table. Being a set, it holds a symbol
    // once however many sizes or colours it is drawn in.
    static QSet<QString> names;
    return names;
}

void drawGeneric(QPainter &painter, const QColor &color, QSizeF size)
{
    // Used only when the icon set is missing altogether: a ringed question mark.
    const qreal side = std::min(size.width(), size.height());
    // A centred square of 0.8 of the shorter side. For 20 x 16 pixels side is 16 and the box is
    // 12.8 wide at (3.6, 1.6); the margin takes the outer half of the ring's pen, which is 1.33
    // wide here.
    const QRectF box((size.width() - side) / 2 + side * 0.1, (size.height() - side) / 2 + side * 0.1, side * 0.8,
                     side * 0.8);
    painter.setPen(QPen(color, std::max<qreal>(1.0, side / 12)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    QFont font = painter.font();
    // In pixels, so the mark follows the image and not the screen's DPI: a side of 16 gives 8.8,
    // cut to 8. QFont does not accept a pixel size of zero, hence the minimum of 1.
    font.setPixelSize(std::max(1, int(side * 0.55)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, u"?"_qs);
}

} // namespace

QStringList IconMap::unknownSymbolsDrawn()
{
    QStringList names(unknownSymbolSet().cbegin(), unknownSymbolSet().cend());
    names.sort();
    return names;
}

QString IconMap::themeRoot()
{
    return u"/usr/share/icons/Adwaita"_qs;
}

QString IconMap::adwaitaName(QStringView symbol)
{
    const auto &table = symbolTable();
    QString name = symbol.toString();
    // The longest match wins, as each round drops only the last dotted part. "lock.shield.fill"
    // misses, becomes "lock.shield" and gives security-high before the shorter "lock" is tried.
    // "person.fill.badge" takes two cuts to end at "person".
    while (!name.isEmpty()) {
        const auto it = table.constFind(name);
        if (it != table.cend())
            return *it;
        const qsizetype dot = name.lastIndexOf(u'.');
        // Without a dot even the first part is unknown. A dot at position 0 ends the search too,
        // as cutting there would leave an empty name.
        if (dot <= 0)
            break;
        name.truncate(dot);
    }
    return {};
}

QString IconMap::iconFile(const QString &adwaitaName)
{
    // Empty when the installed set has no such file. The drawings in ownIcons() are not
    // considered, so a caller that accepts both has to check that table as well, as hasIcon()
    // does.
    return installedIcons().value(adwaitaName);
}

void IconMap::listIconsAhead()
{
    // The result is dropped: what counts is that the static hash gets filled off the calling
    // thread. Further calls are harmless, as they find it ready.
    QThreadPool::globalInstance()->start([] { (void)installedIcons(); });
}

bool IconMap::hasIcon(const QString &iconName)
{
    // Expects an icon name as returned by adwaitaName(), not a symbol name. The generic substitute
    // does not count, so this is false for an icon that pixmap() would replace.
    return ownIcons().contains(iconName) || !iconFile(iconName).isEmpty();
}

QPixmap IconMap::pixmap(QStringView symbol, const QColor &color, QSize size, qreal devicePixelRatio)
{
    // Views draw their icons at every paint: each is drawn once (the cache is the main thread's).
    const bool cached = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // Everything that changes the pixels is in the key. The colour is written in hexadecimal with
    // its alpha, so tints that differ only in opacity stay apart, and the ratio keeps a 16x16@1
    // pixmap from being returned for 16x16@2.
    const QString key = u"pemrox-symbol:%1:%2:%3x%4@%5"_qs.arg(symbol)
                            .arg(color.rgba(), 0, 16)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio);
    QPixmap result;
    if (cached && QPixmapCache::find(key, &result))
        return result;
    // The requested size is in logical units: 16 x 16 at a ratio of 1.5 gives 24 x 24 pixels. The
    // minimum of 1 x 1 avoids a null image, on which no painter can start.
    const QSize pixels = (QSizeF(size) * devicePixelRatio).toSize().expandedTo(QSize(1, 1));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory. The tint below also relies on zero alpha wherever
    // the icon draws nothing.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted to a pixmap, so that
        // painting is complete by then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QString name = adwaitaName(symbol);
        if (name.isEmpty())
            unknownSymbolSet().insert(symbol.toString());
        QSvgRenderer renderer;
        if (const auto own = ownIcons().constFind(name); own != ownIcons().cend()) {
            // The load() overloads differ by type: a QByteArray is parsed as SVG text, while the
            // QString in the other branch is opened as a file path.
            renderer.load(*own);
        } else {
            QString file = iconFile(name);
            // Covers both an unresolved symbol, whose name is empty, and a table entry whose icon
            // the installed set lacks.
            if (file.isEmpty())
                file = iconFile(QString::fromUtf16(genericIconName));
            if (!file.isEmpty())
                renderer.load(file);
        }
        if (renderer.isValid()) {
            // Keep the square icon's aspect inside the requested box.
            const QSizeF natural = renderer.defaultSize().isEmpty() ? QSizeF(16, 16) : QSizeF(renderer.defaultSize());
            // Worked out in device pixels: a 16 x 16 icon in a 48 x 32 image becomes 32 x 32 and
            // is drawn from (8, 0).
            const QSizeF fitted = natural.scaled(QSizeF(pixels), Qt::KeepAspectRatio);
            renderer.render(&painter, QRectF(QPointF((pixels.width() - fitted.width()) / 2,
                                                     (pixels.height() - fitted.height()) / 2),
                                             fitted));
            // Monochrome: every drawn pixel takes the tint, keeping its coverage.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn multiplies the tint by the alpha already in the image: a half-covered pixel
            // gets half the tint's alpha and an empty one stays empty. The SVG's own colours are
            // lost.
            painter.fillRect(image.rect(), color);
        } else {
            drawGeneric(painter, color, QSizeF(pixels));
        }
    }
    result = QPixmap::fromImage(image);
    // Set before the pixmap is cached, so that hits carry it too. With it, 32 pixels at a ratio of
    // 2 are laid out as 16 logical units.
    result.setDevicePixelRatio(devicePixelRatio);
    if (cached)
        QPixmapCache::insert(key, result);
    return result;
}

QIcon IconMap::icon(QStringView symbol, const QColor &color, QSize size)
{
    QIcon result;
    // Two densities, between which QIcon chooses for the screen at hand. For a size of 16 x 16
    // they hold 16 and 32 pixels a side, and the ratio gives each its own cache key.
    result.addPixmap(pixmap(symbol, color, size, 1.0));
    result.addPixmap(pixmap(symbol, color, size, 2.0));
    return result;
}

} // namespace Pemrox
