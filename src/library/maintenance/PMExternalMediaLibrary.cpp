/*
 * Turns the tracks of a media library file into movie records that keep their identity while the
 * file changes. The provider reads and parses the file on the thread pool and hands dictionaries
 * to a delivery callback; the library posts that delivery to the main thread, filters it and
 * stores it per source. The first call for a source's movie representations only starts the
 * loading; once objects have arrived, libraryNeedsUpdate asks for another pass, which builds the
 * records. The library's own members have no lock and belong to the main thread, while the
 * provider's state is shared with the pool and has one.
 */
#include "library/maintenance/PMExternalMediaLibrary.h"

#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/PMLog.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/ThreadSanitizer.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileSystemWatcher>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <mutex>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

PMExternalMediaProvider::~PMExternalMediaProvider() = default;

// ---- The music library file ---------------------------------------------------------------

struct PMMusicLibraryXMLProvider::State {
    // Set in the constructor, before any read can start, and not changed afterwards, so the pool
    // reads it without the lock.
    QString path;
    std::mutex lock;
    // Requests are added and not removed: a read started by a change of the file delivers to all
    // of them again.
    std::vector<std::pair<QString, Delivery>> requests;
    // The application object owns the watcher. If it deletes the watcher first, this pointer
    // becomes null and the provider's destructor deletes nothing.
    QPointer<QFileSystemWatcher> watcher;
    // Reads are numbered as they start; one that ends after a newer one delivered is
    // dropped, so the file's latest contents always have the last word.
    quint64 readsStarted = 0;
    quint64 newestDelivered = 0;
};

PMMusicLibraryXMLProvider::PMMusicLibraryXMLProvider(const QString& path) : m_state(std::make_shared<State>())
{
    m_state->path = path;
}

PMMusicLibraryXMLProvider::~PMMusicLibraryXMLProvider()
{
    // The watcher's handler holds a share of the state, so deleting the watcher stops further
    // reads and releases that share. Reads already under way hold their own share and may still
    // deliver after this.
    delete m_state->watcher.data();
}

ArrayPtr PMMusicLibraryXMLProvider::mediaObjectsFromLibraryData(const QByteArray& data, QString* error)
{
    // The result is not null even on failure. Unreadable data, or a root that is not a dictionary,
    // sets the error; a library without "Tracks" gives an empty array and no error.
    auto result = Array::make();
    const platform::PropertyListReadResult read = platform::readPropertyList(data);
    if (!read.ok() || !read.value.isDictionary()) {
        if (error)
            *error = read.ok() ? QStringLiteral("not a music library") : read.error;
        return result;
    }
    const DictionaryPtr tracks = read.value.dictionary()->value(QStringLiteral("Tracks")).dictionary();
    if (!tracks)
        return result;
    for (auto it = tracks->begin(); it != tracks->end(); ++it) {
        const DictionaryPtr track = it.value().dictionary();
        if (!track)
            continue;
        // The persistent ID is the identifier that stays with a track across exports.
        QString identifier = track->value(QStringLiteral("Persistent ID")).string().toUpper();
        // The identifier later becomes part of a record's unique ID, so a track with none, or with
        // more than 64 characters, is left out. The upper case keeps two spellings of one ID from
        // giving two records.
        if (identifier.isEmpty() || identifier.size() > 64)
            continue;
        const QString location = track->value(QStringLiteral("Location")).string();
        if (location.isEmpty())
            continue;
        const bool video = track->value(QStringLiteral("Has Video")).toBool() || track->value(QStringLiteral("Movie")).toBool()
            || track->value(QStringLiteral("TV Show")).toBool() || track->value(QStringLiteral("Music Video")).toBool();
        // The first match wins: a track marked both "TV Show" and "Podcast" gets 8, not 4. Without
        // any of these marks it keeps 2, a song as well as a film, so mediaType and not this
        // number tells audio from video.
        long long kind = 2;
        if (track->value(QStringLiteral("TV Show")).toBool())
            kind = 8;
        else if (track->value(QStringLiteral("Podcast")).toBool())
            kind = 4;
        else if (track->value(QStringLiteral("Music Video")).toBool())
            kind = 7;
        else if (track->value(QStringLiteral("iTunesU")).toBool())
            kind = 18;
        auto object = Dictionary::make({{QStringLiteral("identifier"), identifier},
                                        {QStringLiteral("URL"), location},
                                        {QStringLiteral("mediaType"), video ? QStringLiteral("movie") : QStringLiteral("audio")},
                                        {QStringLiteral("name"), track->value(QStringLiteral("Name")).string()},
                                        {QStringLiteral("mediaKind"), kind}});
        // A show's series, season and episode, which the movie's imported tags give.
        if (track->contains(QStringLiteral("Series")) || track->contains(QStringLiteral("Season")) || track->contains(QStringLiteral("Episode Order")))
            object->setValue(QStringLiteral("videoInformation"),
                             Value(Dictionary::make({{QStringLiteral("series"), track->value(QStringLiteral("Series")).string()},
                                                     {QStringLiteral("season"), track->value(QStringLiteral("Season")).toLongLong()},
                                                     {QStringLiteral("episodeOrder"), track->value(QStringLiteral("Episode Order")).toLongLong()}})));
        result->append(Value(object));
    }
    return result;
}

void PMMusicLibraryXMLProvider::requestMediaObjects(const QString& sourceIdentifier, Delivery deliver)
{
    if (sourceIdentifier != kPMMusicLibrarySourceIdentifier) {
        // No other source exists here.
        return;
    }
    // The tasks hold the state and not the provider, so a read that outlives the provider still
    // has its path, lock and requests.
    std::shared_ptr<State> state = m_state;
    {
        std::lock_guard guard(state->lock);
        state->requests.emplace_back(sourceIdentifier, deliver);
    }
    const auto read = [state, sourceIdentifier] {
        // The number is taken when the read is asked for, before the task is queued. It follows
        // the order of the changes, whichever pool thread happens to start first.
        quint64 serial = 0;
        {
            std::lock_guard guard(state->lock);
            serial = ++state->readsStarted;
        }
        (void)QtConcurrent::run(platform::carried([state, sourceIdentifier, serial] {
            QFile file(state->path);
            ArrayPtr objects = Array::make();
            // A library file is text of a few hundred megabytes at most.
            if (file.open(QIODevice::ReadOnly) && file.size() < (qint64(1) << 30)) {
                QString error;
                objects = mediaObjectsFromLibraryData(file.readAll(), &error);
                if (!error.isEmpty())
                    PMLog("cannot read music library <%@>: %@", state->path, error);
            }
            // Under the lock: deliveries leave in the order of their reads.
            std::lock_guard guard(state->lock);
            // Example: read 2 finishes first and sets newestDelivered to 2; the slow read 1 then
            // finds 1 < 2 and is dropped. The callbacks run with the lock held, so a delivery must
            // not call requestMediaObjects on this provider directly: it would wait for the same
            // lock.
            if (serial < state->newestDelivered)
                return;
            state->newestDelivered = serial;
            for (const auto& [source, deliver] : state->requests)
                if (source == sourceIdentifier)
                    deliver(sourceIdentifier, objects);
        }));
    };
    // One watcher serves all requests. It is a child of the application object; without one the
    // file is read once per request and not watched.
    if (!state->watcher && QCoreApplication::instance()) {
        auto* watcher = new QFileSystemWatcher(QCoreApplication::instance());
        watcher->addPath(state->path);
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, [read, watcher, state](const QString&) {
            // An export replaces the file: watch the new one. The watch follows the file the
            // name stood for when it was added, so it is taken again from the name each time
            // (an old file that lives on under another name would otherwise be the one watched,
            // and every later write to it would start a read of the new file).
            watcher->removePath(state->path);
            watcher->addPath(state->path);
            read();
        });
        state->watcher = watcher;
    }
    read();
}

// ---- The library ----------------------------------------------------------------------------

PMExternalMediaLibrary& PMExternalMediaLibrary::externalMediaLibrary()
{
    static PMExternalMediaLibrary library;
    return library;
}

void PMExternalMediaLibrary::setProvider(std::shared_ptr<PMExternalMediaProvider> provider)
{
    // Deliveries still on their way from the previous provider hold a weak pointer to the old
    // token. Replacing the token makes them expire, so they cannot fill the cleared maps. The
    // record cache stays, and objects with the same ID find their records again.
    m_provider = std::move(provider);
    m_requested.clear();
    m_mediaObjectsBySourceIdentifier.clear();
    m_alive = std::make_shared<int>(0);
}

bool PMExternalMediaLibrary::hasProvider()
{
    // Made on demand and then kept: a later change of the path in the settings is not seen until
    // the provider is dropped. While the path is empty, each call looks again.
    if (!m_provider) {
        const QString path = prefs::get(prefs::keys::MusicLibraryPath);
        if (!path.isEmpty())
            m_provider = std::make_shared<PMMusicLibraryXMLProvider>(platform::stringByExpandingTildeInPath(path));
    }
    return m_provider != nullptr;
}

void PMExternalMediaLibrary::reset()
{
    // Unlike setProvider, this also gives up the prefixes and the record cache. The
    // libraryNeedsUpdate callback stays set.
    m_provider.reset();
    m_requested.clear();
    m_mediaObjectsBySourceIdentifier.clear();
    m_IDPrefixesByMediaSourceIdentifier.clear();
    m_cache.reset();
    m_alive = std::make_shared<int>(0);
}

std::optional<QHash<QString, ArrayPtr>> PMExternalMediaLibrary::movieRepresentationsWithIDPrefixesByMediaSourceIdentifier(const QHash<QString, QString>& prefixes)
{
    // Stored before the early returns because mediaObjectsDidChange reads it to tell whether a
    // source is enabled; an empty set thus also ends the update calls.
    m_IDPrefixesByMediaSourceIdentifier = prefixes;
    if (prefixes.isEmpty())
        return std::nullopt;
    if (!hasProvider())
        return std::nullopt;
    QHash<QString, ArrayPtr> result;
    bool any = false;
    for (auto it = prefixes.constBegin(); it != prefixes.constEnd(); ++it) {
        const QString& source = it.key();
        const auto stored = m_mediaObjectsBySourceIdentifier.constFind(source);
        if (stored == m_mediaObjectsBySourceIdentifier.constEnd()) {
            // Not delivered yet: ask for it once; the delivery updates the library.
            if (!m_requested.contains(source)) {
                m_requested.insert(source);
                // The delivery is queued even if the provider answers at once, so the stored
                // objects do not change while this loop walks over them. The token is tested
                // before the library is touched.
                std::weak_ptr<int> alive = m_alive;
                m_provider->requestMediaObjects(source, [this, alive](const QString& s, const ArrayPtr& objects) {
                    QMetaObject::invokeMethod(QCoreApplication::instance(), platform::carried([this, alive, s, objects] {
                        if (!alive.expired())
                            mediaObjectsDidChange(s, objects);
                    }), Qt::QueuedConnection);
                });
            }
            continue;
        }
        // The source now counts as delivered. If the blacklist removes all its objects, its entry
        // is an empty array.
        any = true;
        if (!m_cache)
            m_cache.emplace();
        auto records = Array::make();
        for (const Value& v : **stored) {
            const DictionaryPtr object = v.dictionary();
            const QUrl url(object->value(QStringLiteral("URL")).string());
            // Tested on each call and not at delivery, so a changed blacklist takes effect with
            // the next update.
            if (url.isLocalFile() && isBlacklistedPath(url.toLocalFile()))
                continue;
            // With the prefix "iTunesTrack-" and the identifier "9F3A" the key is
            // "iTunesTrack-9F3A", the same after each delivery.
            const QString id = it.value() + object->value(QStringLiteral("identifier")).string();
            PMMovieRepresentationOriginalPtr record = m_cache->value(id);
            if (record) {
                // The record object itself is kept, and with it what the user gave the movie; the
                // address is renewed and the cached tags and display name are dropped.
                record->setURL(url);
                record->invalidateCachedTags();
                record->invalidateDisplayNameRecursively();
            } else {
                record = PMMovieRepresentationOriginal::movieRepresentationWithURL(url);
                if (!record)
                    continue;
                record->setUniqueLibraryID(id);
                m_cache->insert(id, record);
            }
            record->rare().associatedMLMediaObject = v;
            records->append(Value(record));
        }
        if (records->count() >= 2)
            PMSortLibraryItemsInPlace(records, QString(), false, nullptr);
        result.insert(source, records);
    }
    if (!any)
        return std::nullopt;
    return result;
}

void PMExternalMediaLibrary::mediaObjectsDidChange(const QString& sourceIdentifier, const ArrayPtr& mediaObjects)
{
    // Only arrays with content are stored, so an entry means that the source had objects.
    const bool hadObjects = m_mediaObjectsBySourceIdentifier.contains(sourceIdentifier);
    m_mediaObjectsBySourceIdentifier.remove(sourceIdentifier);
    if (PMDebugLogEnabled())
        PMLog("[Debug] found %ld media objects for external media source: %@", qlonglong(mediaObjects ? mediaObjects->count() : 0), sourceIdentifier);
    // Only movies, unless the user wants every kind; only files.
    const bool nonMovies = prefs::get(prefs::keys::ImportNonMovieExternalMedia);
    // The preference is applied as a delivery arrives; changing it does not touch objects already
    // stored.
    auto accepted = Array::make();
    if (mediaObjects)
        for (const Value& v : *mediaObjects) {
            const DictionaryPtr object = v.dictionary();
            if (!object || object->value(QStringLiteral("identifier")).string().isEmpty())
                continue;
            if (!nonMovies && object->value(QStringLiteral("mediaType")).string() != QLatin1String("movie"))
                continue;
            if (!QUrl(object->value(QStringLiteral("URL")).string()).isLocalFile())
                continue;
            accepted->append(v);
        }
    // Nothing before and nothing now needs no update. If the source had objects and lost them, the
    // update must run, or their records would stay in view.
    if (accepted->isEmpty() && !hadObjects)
        return;
    if (!accepted->isEmpty())
        m_mediaObjectsBySourceIdentifier.insert(sourceIdentifier, accepted);
    if (m_IDPrefixesByMediaSourceIdentifier.contains(sourceIdentifier) && libraryNeedsUpdate)
        libraryNeedsUpdate();
}
