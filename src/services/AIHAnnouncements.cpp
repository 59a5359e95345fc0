/*
 * Turns an icon state (picture, badge text or both) into JSON and posts it as a notification to
 * other programs, and turns such text back into pictures. Announcing goes through
 * PMAIHTransportDictionary on the announcer's serial queue, which also guards the last text sent.
 * A request notification makes the announcer post that text again. Listening runs the other way:
 * the observer hands text to listen, whose queue decodes it and calls the block. The badge drawing
 * at the end serves both the composites made here and callers with a painter of their own.
 */
#include "services/AIHAnnouncements.h"

#include "foundation/PMLog.h"
#include "platform/DistributedNotifications.h"
#include "platform/UserDefaults.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonDocument>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>
#include <vector>

namespace {

bool defaultIsOn(const char* key)
{
    return platform::UserDefaults::standard().boolForKey(QString::fromLatin1(key));
}

// Falls back to a fixed name, so the result is never empty. Announcing writes this name and
// decoding compares against it to recognise the program's own icon, so both must keep using this
// one function.
QString mainBundleIdentifier()
{
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("com.tolvane.Pellis") : name;
}

// The listener decodes announcements on its own thread while the main thread makes them:
// getpwuid's static record would be overwritten under a reader, so each call gets its own.
QString loginName()
{
    passwd record{};
    passwd* pw = nullptr;
    std::vector<char> buffer(16384);
    // The strings in the record point into buffer, so the name is copied into a QString before
    // buffer goes. A failed lookup or an empty name falls through to the USER variable.
    if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &pw) == 0 && pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

// The picture's bytes travel as PNG: lossless like the original's compressed TIFF, and read
// by every listener's image library.
QByteArray encodedImage(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // An empty result stands for failure, which the caller logs before sending the rest without a
    // picture.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

// The composite a listener shows: the base icon with the badge in its top right corner.
QImage composite(const QImage& base, const QString& badge)
{
    QImage out(base.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before a base with
    // transparent parts is drawn over it.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawImage(0, 0, base);
    PMAIHDrawBadgeInRect(painter, badge, {}, {}, {}, true, true, QRectF(QPointF(0, 0), QSizeF(base.size())));
    return out;
}

} // namespace

AIHSerialQueueOwner::AIHSerialQueueOwner()
    : _queue(QString())
{
}

AIHSerialQueueOwner::~AIHSerialQueueOwner() = default;

void AIHSerialQueueOwner::closeWhenTheApplicationEnds()
{
    // The announcer and the listener live for the process: a raw pointer stays good.
    static std::vector<AIHSerialQueueOwner*> owners;
    static std::once_flag routine;
    owners.push_back(this);
    // One routine walks the whole list, so it is registered once however many owners sign up. Qt
    // runs it while the application object is being destroyed.
    std::call_once(routine, [] {
        qAddPostRoutine([] {
            for (AIHSerialQueueOwner* owner : owners) {
                // The flag goes up before the wait: announce, reannounce and listen then turn new
                // calls away while the queue drains.
                owner->_closed = true;
                owner->_queue.waitUntilEmpty();
            }
        });
    });
}

// ---- announcing

AIHAnnouncer& AIHAnnouncer::defaultAnnouncer()
{
    static AIHAnnouncer* announcer = new AIHAnnouncer; // lives for the process
    return *announcer;
}

AIHAnnouncer::AIHAnnouncer()
{
    closeWhenTheApplicationEnds();
    _requestObserver = platform::addDistributedNotificationObserver([this](const QString& name, const QString&) {
        if (name == QLatin1String(kAIHRequestNotification))
            reannounce();
    });
}

AIHAnnouncer::~AIHAnnouncer()
{
    platform::removeDistributedNotificationObserver(_requestObserver);
}

// Each announcement stands alone and replaces the one before; nothing is merged. One that can't be
// built or is too large leaves the stored text untouched, so a later request still repeats the
// last one that went out.
void AIHAnnouncer::announce(const std::optional<QVariantMap>& announcement)
{
    if (isClosed() || defaultIsOn(kAIHDisableAnnouncing))
        return;
    // The PNG encoding and serializing happen in the job, so the caller doesn't wait for them. The
    // map is captured by value because the caller's may be gone by then.
    queue().async([this, announcement] {
        const std::optional<QVariantMap> transport = PMAIHTransportDictionary(announcement, true);
        if (!transport)
            return;
        const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(*transport)).toJson(QJsonDocument::Compact);
        if (json.isEmpty()) {
            PMLog("[AIH] cannot serialize: %@", QStringLiteral("empty payload"));
            return;
        }
        // Base64 turns 3 bytes into 4 characters, so a picture whose PNG is over about 3 MiB
        // already exceeds the 4 MiB limit.
        if (json.size() > kAIHMaximumPayloadBytes) {
            PMLog("[AIH] cannot serialize: %@", QStringLiteral("payload of %1 bytes is too large").arg(json.size()));
            return;
        }
        _latestTransportString = QString::fromUtf8(json);
        platform::postDistributedNotification(QString::fromLatin1(kAIHAnnouncementNotification), _latestTransportString);
    });
}

// Before the first announcement the stored text is empty and is posted as such; listen ignores
// empty text.
void AIHAnnouncer::reannounce()
{
    if (isClosed() || defaultIsOn(kAIHDisableAnnouncing))
        return;
    queue().async([this] {
        platform::postDistributedNotification(QString::fromLatin1(kAIHAnnouncementNotification), _latestTransportString);
    });
}

void AIHAnnouncer::waitUntilPosted()
{
    queue().waitUntilEmpty();
}

QString AIHAnnouncer::latestTransportString()
{
    QString text;
    // The string is written only by jobs on this queue. Reading it there too avoids a race, and
    // the result reflects the announcements queued earlier.
    queue().sync([&] { text = _latestTransportString; });
    return text;
}

// Sender and listener each compute this token and compare the results, so a change to the hash or
// the encoding stops programs built with the old one from being matched.
QString PMAIHUserToken()
{
    const QString name = loginName();
    if (name.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toBase64());
}

// Builds the payload map for sending (encode true) or for local drawing (encode false, where the
// picture stays a QImage). Format, User and Identifier are there in every result; with nothing
// given they are all there is, which means the plain icon.
std::optional<QVariantMap> PMAIHTransportDictionary(const std::optional<QVariantMap>& given, bool encode)
{
    const QString user = PMAIHUserToken();
    if (user.isEmpty()) {
        PMLog("[AIH] cannot determine user name");
        return std::nullopt;
    }
    QString identifier = given ? given->value(QStringLiteral("Identifier")).toString() : QString();
    if (identifier.isEmpty())
        identifier = mainBundleIdentifier();
    if (identifier.isEmpty()) {
        PMLog("[AIH] cannot determine bundle identifier");
        return std::nullopt;
    }
    QVariantMap transport{{QStringLiteral("Format"), QStringLiteral("1")},
                          {QStringLiteral("User"), user},
                          {QStringLiteral("Identifier"), identifier}};
    if (!given)
        return transport;
    if (const QVariant image = given->value(QStringLiteral("Image")); image.canConvert<QImage>() && !image.value<QImage>().isNull()) {
        if (encode) {
            const QByteArray bytes = encodedImage(image.value<QImage>());
            // A picture that fails to encode is left out, while the badge still goes.
            if (bytes.isEmpty())
                PMLog("[AIH] cannot compress image");
            else
                transport.insert(QStringLiteral("Image"), QString::fromLatin1(bytes.toBase64()));
        } else {
            transport.insert(QStringLiteral("Image"), image);
        }
    }
    const QString badge = given->value(QStringLiteral("Badge")).toString();
    // A count of zero means no badge, so "0" is dropped like an empty text, whichever function
    // announced it.
    if (!badge.isEmpty() && badge != QLatin1String("0"))
        transport.insert(QStringLiteral("Badge"), badge);
    return transport;
}

void PMAIHAnnounceImage(const QImage& image)
{
    if (image.isNull())
        AIHAnnouncer::defaultAnnouncer().announce(std::nullopt);
    else
        AIHAnnouncer::defaultAnnouncer().announce(QVariantMap{{QStringLiteral("Image"), image}});
}

void PMAIHAnnounceBadgeNumber(std::int64_t number)
{
    if (number == 0)
        AIHAnnouncer::defaultAnnouncer().announce(std::nullopt);
    else
        AIHAnnouncer::defaultAnnouncer().announce(QVariantMap{{QStringLiteral("Badge"), QString::number(number)}});
}

// A null string announces the plain icon directly. An empty but non-null one takes the other
// branch and ends the same, because the transport leaves out an empty badge.
void PMAIHAnnounceBadge(const QString& badge)
{
    if (badge.isNull())
        AIHAnnouncer::defaultAnnouncer().announce(std::nullopt);
    else
        AIHAnnouncer::defaultAnnouncer().announce(QVariantMap{{QStringLiteral("Badge"), badge}});
}

void PMAIHAnnounce(const QVariantMap& announcement)
{
    AIHAnnouncer::defaultAnnouncer().announce(announcement);
}

// ---- listening

AIHListener& AIHListener::defaultListener()
{
    static AIHListener* listener = new AIHListener; // lives for the process
    return *listener;
}

AIHListener::AIHListener()
{
    closeWhenTheApplicationEnds();
}

AIHListener::~AIHListener()
{
    if (_observer)
        platform::removeDistributedNotificationObserver(_observer);
}

// The block and the observer change together on the queue that runs the block. Once a call that
// clears the block returns, the old block is not called again: jobs queued before it have
// finished, and later ones find no block.
void AIHListener::setListeningBlock(AIHListeningBlock block)
{
    bool ask = false;
    queue().sync([&] {
        const bool had = bool(_listeningBlock);
        _listeningBlock = std::move(block);
        // The observer is added only on the step from no block to a block. Replacing one block
        // with another keeps it, so an announcement isn't delivered twice.
        if (_listeningBlock && !had) {
            _observer = platform::addDistributedNotificationObserver([this](const QString& name, const QString& object) {
                if (name == QLatin1String(kAIHAnnouncementNotification))
                    listen(object);
            });
        } else if (!_listeningBlock && had) {
            platform::removeDistributedNotificationObserver(_observer);
            _observer = 0;
        }
        ask = bool(_listeningBlock);
    });
    // Asked only after the observer is in place, or quick answers would be missed. A replaced
    // block asks as well, so the new one learns the current state.
    if (ask)
        platform::postDistributedNotification(QString::fromLatin1(kAIHRequestNotification), QString());
}

void AIHListener::listen(const QString& object)
{
    if (isClosed() || defaultIsOn(kAIHDisableListening) || object.isEmpty() || object.size() > kAIHMaximumPayloadBytes)
        return;
    queue().async([this, object] {
        // Checked again here, since the block may have been cleared while this text waited in the
        // queue.
        if (!_listeningBlock)
            return;
        if (const std::optional<AIHAnnouncement> announcement = PMAIHDecodeAnnouncement(object))
            _listeningBlock(*announcement);
    });
}

void PMAIHSetListeningBlock(AIHListeningBlock block)
{
    AIHListener::defaultListener().setListeningBlock(std::move(block));
}

// Checks run from cheap to costly: the user and the identifier are settled before any picture is
// decoded. A missing picture is fine, but one that is present and can't be decoded rejects the
// whole announcement, badge included.
std::optional<AIHAnnouncement> PMAIHDecodeAnnouncement(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        PMLog("[AIH] cannot decode");
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!document.isObject()) {
        PMLog("[AIH] cannot deserialize: %@", error.errorString());
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("User")).toString() != PMAIHUserToken())
        return std::nullopt; // another user's icon
    AIHAnnouncement announcement;
    announcement.identifier = object.value(QStringLiteral("Identifier")).toString();
    if (announcement.identifier.isEmpty()) {
        PMLog("[AIH] missing bundle identifier");
        return std::nullopt;
    }
    if (const QJsonValue image = object.value(QStringLiteral("Image")); image.isString()) {
        const auto decoded = QByteArray::fromBase64Encoding(image.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            PMLog("[AIH] cannot decode image");
            return std::nullopt;
        }
        QBuffer buffer;
        buffer.setData(*decoded);
        QImageReader reader(&buffer);
        // An icon, not a poster: refuse pictures that would take more than 64 MB to hold.
        reader.setAllocationLimit(64);
        if (!reader.read(&announcement.image)) {
            PMLog("[AIH] cannot decompress image");
            return std::nullopt;
        }
    }
    announcement.badge = object.value(QStringLiteral("Badge")).toString();
    if (announcement.badge.isEmpty()) {
        announcement.composite = announcement.image;
        return announcement;
    }
    // Without a picture of its own the announcement is drawn on the program's icon, which is
    // known here only for this program itself.
    QImage base = announcement.image;
    if (base.isNull() && announcement.identifier == mainBundleIdentifier())
        base = QGuiApplication::windowIcon().pixmap(QSize(128, 128)).toImage();
    if (base.isNull()) {
        // For another program's badge without a picture the composite stays null. The badge text
        // is still delivered, so the block can draw it on an icon it knows.
        PMLog("[AIH] cannot identify base icon");
        announcement.composite = announcement.image;
        return announcement;
    }
    announcement.composite = composite(base, announcement.badge);
    return announcement;
}

// Gives the picture a listener would show, without posting anything. It goes through the transport
// map to get the same badge rules: "0" returns the bare image. A badge without an image returns a
// null image.
QImage PMAIHCompositeImage(const QVariantMap& given)
{
    const std::optional<QVariantMap> transport = PMAIHTransportDictionary(given, false);
    if (!transport)
        return {};
    const QImage image = transport->value(QStringLiteral("Image")).value<QImage>();
    const QString badge = transport->value(QStringLiteral("Badge")).toString();
    if (badge.isEmpty() || image.isNull())
        return image;
    return composite(image, badge);
}

// ---- the badge pill

QImage PMAIHDrawBadge(const QString& text, const QColor& textColor, const QColor& fillColor, const QColor& strokeColor)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(40);
    // The text is measured at 40 pixels to size the pill. With a line height of 47, the margins of
    // 22 make the pill 69 high. A text 22 wide then gives a 69 by 69 circle, one 78 wide gives
    // 116, and one 278 wide stops at 187.
    const QFontMetricsF metrics(font);
    const QSizeF textSize = text.isEmpty() ? QSizeF() : QSizeF(metrics.horizontalAdvance(text), metrics.height());
    const QSizeF total = text.isEmpty() ? QSizeF(30, 30) : textSize + QSizeF(22, 22);
    const double height = std::ceil(total.height());
    // Never narrower than high; a long text grows the pill to 2.7 times its height at most.
    const double width = std::ceil(total.height() <= total.width() ? std::min(total.width() + 16, height * 2.7) : height);

    QImage image(QSize(int(width), int(height)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF bounds(0, 0, width, height);
    // The margin of 3 leaves room for the shadow: its widest ring reaches 1.5 beyond the pill and
    // sits 1 lower, so 2.5 in all.
    const QRectF pill = bounds.adjusted(3, 3, -3, -3);
    const double radius = pill.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(pill, radius, radius);

    // The shadow: the capsule in translucent black, a point lower, softened by a few rings.
    for (int ring = 3; ring >= 1; --ring) {
        QPainterPath shadow;
        const QRectF r = pill.translated(0, 1).adjusted(-ring * 0.5, -ring * 0.5, ring * 0.5, ring * 0.5);
        shadow.addRoundedRect(r, r.height() / 2, r.height() / 2);
        // Each ring has alpha 34. They overlap, so the shadow is darkest near the pill and fades
        // outwards.
        painter.fillPath(shadow, QColor(0, 0, 0, int(0.4 * 255 / 3)));
    }
    painter.fillPath(capsule, fillColor.isValid() ? fillColor : QColor::fromRgbF(1, 0, 0, 0.9f));
    if (strokeColor.isValid()) {
        const double line = std::max(1.0, std::floor(height * 0.05));
        QPainterPath inner;
        // A stroke is centred on its path, so the path moves in by half the line width to keep the
        // outer edge on the pill's. At height 69 the line is 3 wide and the inset 1.5.
        const QRectF r = pill.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        inner.addRoundedRect(r, r.height() / 2, r.height() / 2);
        painter.strokePath(inner, QPen(strokeColor, line));
    }
    if (!text.isEmpty()) {
        // In the example of a text 278 wide, the 187 wide pill leaves 165 for it, so the font
        // drops from 40 to 23 pixels.
        const QRectF textRect = bounds.adjusted(11, 11, -11, -11);
        // A text too long for the widest pill shrinks to fit instead of being clipped.
        if (textSize.width() > textRect.width())
            font.setPixelSize(std::max(1, int(std::floor(40.0 * textRect.width() / textSize.width()))));
        painter.setFont(font);
        painter.setPen(textColor.isValid() ? textColor : QColor(Qt::white));
        painter.drawText(textRect, Qt::AlignCenter, text);
    }
    return image;
}

void PMAIHDrawBadgeImageInRect(QPainter& painter, const QImage& badge, bool top, bool right, const QRectF& rect)
{
    if (badge.isNull() || rect.isEmpty())
        return;
    // The divisor matches the widest pill's proportions: in a 128 pixel icon the badge is about 47
    // high, so a round one is 47 wide and the longest spans about the full width.
    const double height = rect.height() / 2.7;
    const double width = height * badge.width() / badge.height();
    const QRectF target(right ? rect.right() - width : rect.left(), top ? rect.top() : rect.bottom() - height, width, height);
    // The painter belongs to the caller, so the hints, mode and opacity set here are undone
    // afterwards.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(target, badge);
    painter.restore();
}

void PMAIHDrawBadgeInRect(QPainter& painter, const QString& text, const QColor& textColor, const QColor& fillColor,
                          const QColor& strokeColor, bool top, bool right, const QRectF& rect)
{
    PMAIHDrawBadgeImageInRect(painter, PMAIHDrawBadge(text, textColor, fillColor, strokeColor), top, right, rect);
}
