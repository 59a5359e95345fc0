#include "library/model/PMMovieRepresentation.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMLog.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMLibraryIndex.h"
#include "platform/CallStack.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "library/model/PMMovie.h"
#include "library/model/PMMovieMeasures.h"
#include "library/model/PMSortLibraryItems.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>
#include "platform/Alert.h"
#include "foundation/PMSettingsKeys.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

using platform::Value;

PMMovieRepresentationPrototype::~PMMovieRepresentationPrototype() = default;

std::shared_ptr<PMMovieRepresentationPrototype> PMMovieRepresentationPrototype::sharedRecord()
{
    return std::static_pointer_cast<PMMovieRepresentationPrototype>(shared_from_this());
}

PMMovieRepresentationOriginal& PMMovieRepresentationPrototype::original()
{
    if (isProxy())
        return *static_cast<const PMMovieRepresentationProxy*>(this)->proxiedOriginal();
    return static_cast<PMMovieRepresentationOriginal&>(*this);
}

const PMMovieRepresentationOriginal& PMMovieRepresentationPrototype::original() const
{
    if (isProxy())
        return *static_cast<const PMMovieRepresentationProxy*>(this)->proxiedOriginal();
    return static_cast<const PMMovieRepresentationOriginal&>(*this);
}

Value PMMovieRepresentationPrototype::nonProxySelf()
{
    return Value(original().shared_from_this());
}

Value PMMovieRepresentationPrototype::objectForKey(const QString&)
{
    return {};
}

platform::DictionaryPtr PMMovieRepresentationPrototype::userSettings() const
{
    return original().m_userSettings;
}

namespace {
// The ID in a movie's settings (read under the record's lock); empty when it has none.
QString storedID(const platform::Dictionary& settings)
{
    const Value* id = settings.find(QStringLiteral("Unique ID"));
    return id && id->isString() ? id->string() : QString();
}
} // namespace

QString PMMovieRepresentationPrototype::uniqueLibraryID()
{
    PMMovieRepresentationOriginal& o = original();
    // The settings record of a movie is made with it and never replaced: no copy of the
    // pointer is needed to read it.
    const platform::DictionaryPtr& settings = o.m_userSettings;
    std::lock_guard lock(o.m_mutex);
    if (QString stored = storedID(*settings); !stored.isEmpty())
        return stored;
    const QString created = availableUniqueLibraryID();
    settings->setValue(QStringLiteral("Unique ID"), created);
    PMNoteNameOrderChange();
    return created;
}

QString PMMovieRepresentationPrototype::storedUniqueLibraryID()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    return storedID(*o.m_userSettings);
}

void PMMovieRepresentationPrototype::setUniqueLibraryID(const QString& uniqueLibraryID)
{
    std::lock_guard lock(original().m_mutex);
    setOrRemoveObject(*userSettings(), uniqueLibraryID.isNull() ? Value() : Value(uniqueLibraryID), prefs::keys::UniqueID);
    PMNoteNameOrderChange();
}

bool PMMovieRepresentationPrototype::isExternalMediaItem() const
{
    return !original().rareOrEmpty().associatedMLMediaObject.isNull();
}

QString PMMovieRepresentationPrototype::description() const
{
    auto* self = const_cast<PMMovieRepresentationPrototype*>(this);
    const char* name = isProxy() ? (isFanOutProxy()             ? "PMMovieRepresentationFanOutProxy"
                                        : isSearchResultProxy() ? "PMMovieRepresentationSearchResultProxy"
                                        : isStaticPlaylistProxy() ? "PMMovieRepresentationStaticPlaylistProxy"
                                                                  : "PMMovieRepresentationProxy")
                                 : "PMMovieRepresentationOriginal";
    return platform::format("<%@: %@ %p>", name, self->locationKey(), static_cast<const void*>(this));
}

PMMovieRepresentationValues PMMovieRepresentationPrototype::movieRepresentationValues()
{
    PMMovieRepresentationValues values;
    values.URL = URL();
    values.uniqueLibraryID = uniqueLibraryID();
    values.editingSteps = userSettings()->value(QStringLiteral("Editing Steps")).array();
    values.angle = angle();
    // Stills chosen to play as the frames of this one.
    if (const auto frames = frameImageMovieRepresentations())
        values.frameImageMovieRepresentations = *frames;
    return values;
}

// ---------------------------------------------------------------------------

namespace {
std::atomic<quint64> gMovieMeasuresGeneration{0};
} // namespace

quint64 PMMovieMeasuresGeneration()
{
    return gMovieMeasuresGeneration.load(std::memory_order_acquire);
}

void PMMovieMeasuresDidChange()
{
    gMovieMeasuresGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// A record made changes the count too: a record at the address of one let go is not
// mistaken for it by a kept sum.
PMMovieRepresentationOriginal::PMMovieRepresentationOriginal(const QUrl& url, platform::DictionaryPtr settings)
    : m_URL(url)
    , m_userSettings(settings ? std::move(settings) : platform::Dictionary::make())
    , m_hasURL(true)
{
    PMMovieMeasuresDidChange();
}

PMMovieRepresentationOriginal::PMMovieRepresentationOriginal(const QString& localPath, platform::DictionaryPtr settings)
    : m_userSettings(settings ? std::move(settings) : platform::Dictionary::make())
{
    if (platform::isCleanAbsolutePath(localPath))
        m_path = localPath;
    else
        m_URL = QUrl::fromLocalFile(localPath), m_hasURL = true;
    PMMovieMeasuresDidChange();
}

PMMovieRepresentationOriginalPtr PMMovieRepresentationOriginal::movieRepresentationWithURL(const QUrl& url)
{
    if (!url.isValid() || url.isEmpty())
        return nullptr;
    auto record = std::make_shared<PMMovieRepresentationOriginal>(url);
    // A new record is stamped with the date it was added, and given its ID here rather than
    // by a getter that the sort engine may first call from another thread.
    record->additionDate();
    record->uniqueLibraryID();
    return record;
}

PMMovieRepresentationOriginalPtr PMMovieRepresentationOriginal::movieRepresentationWithPath(const QString& path)
{
    return movieRepresentationWithPath(path, QString(), QByteArray());
}

PMMovieRepresentationOriginalPtr PMMovieRepresentationOriginal::movieRepresentationWithPath(const QString& path, const QString& relativePath,
                                                                                            const QByteArray& bookmark)
{
    if (path.isEmpty())
        return nullptr;
    const QString fixed = fixedPath(path, relativePath, bookmark, nullptr);
    PMMovieRepresentationOriginalPtr record = movieRepresentationWithURL(QUrl::fromLocalFile(fixed.isEmpty() ? path : fixed));
    if (record && !bookmark.isEmpty())
        record->setBookmark(bookmark);
    return record;
}

std::shared_ptr<PMMovieRepresentationOriginal> PMMovieRepresentationOriginal::sharedOriginal()
{
    return std::static_pointer_cast<PMMovieRepresentationOriginal>(shared_from_this());
}

PMMovieRepresentationProxyPtr PMMovieRepresentationOriginal::proxy()
{
    return std::make_shared<PMMovieRepresentationProxy>(sharedOriginal());
}

PMMovieRepresentationProxyPtr PMMovieRepresentationOriginal::fanOutProxy()
{
    return std::make_shared<PMMovieRepresentationFanOutProxy>(sharedOriginal());
}

PMMovieRepresentationProxyPtr PMMovieRepresentationOriginal::searchResultProxy()
{
    return std::make_shared<PMMovieRepresentationSearchResultProxy>(sharedOriginal());
}

PMMovieRepresentationProxyPtr PMMovieRepresentationOriginal::staticPlaylistProxy()
{
    return std::make_shared<PMMovieRepresentationStaticPlaylistProxy>(sharedOriginal());
}

void PMMovieRepresentationOriginal::loadUserSettings(const platform::DictionaryPtr& saved)
{
    adoptUserSettings(saved ? deeplyMutableCopy(saved) : saved);
}

void PMMovieRepresentationOriginal::adoptUserSettings(const platform::DictionaryPtr& saved)
{
    PMMovieMeasuresDidChange();
    if (saved) {
        const bool legacyDate = saved->contains(QStringLiteral("Date")) && !saved->contains(QStringLiteral("Added Timestamp"));
        if (saved == m_userSettings) {
            // Already the record's own.
        } else if (m_userSettings->isEmpty()) {
            std::swap(m_userSettings->map(), saved->map());
        } else {
            // Settings taken over by a record in use may bring it another unique ID.
            if (storedID(*saved) != storedID(*m_userSettings))
                PMNoteNameOrderChange();
            for (auto it = saved->begin(); it != saved->end(); ++it)
                m_userSettings->setValue(it.key(), it.value());
            saved->removeAll();
        }
        m_userSettings->remove(QStringLiteral("Auto-Tag XML Items"));
        m_userSettings->remove(QStringLiteral("Moving"));
        // The older flag of image sequences, whatever it says: their duration is measured again.
        if (m_userSettings->contains(QStringLiteral("Plays Frame Images"))) {
            setNumberWithInteger(*m_userSettings, 0, QStringLiteral("Duration"));
            m_userSettings->remove(QStringLiteral("Plays Frame Images"));
        }
        if (legacyDate)
            m_userSettings->remove(QStringLiteral("Added Timestamp"));
    }
    invalidateDates();
    // Legacy dates are converted and a missing addition date stamped here, so that the
    // getters find them in place.
    additionDate();
    dateForKey(*m_userSettings, QStringLiteral("Last Playback Timestamp"), QStringLiteral("Last Playback"));
    // The getters read again what was just converted or stamped: the addition date kept
    // meanwhile is the one they will find, so no order that compared it changes.
    std::lock_guard lock(m_mutex);
    m_additionDate.reset();
    m_oldestDate.reset();
    m_lastPlaybackDate.reset();
}

PMMovieRepresentationOriginal::~PMMovieRepresentationOriginal()
{
    delete m_rare.load(std::memory_order_acquire);
}

PMMovieRepresentationOriginal::RareState& PMMovieRepresentationOriginal::rare()
{
    RareState* state = m_rare.load(std::memory_order_acquire);
    if (state)
        return *state;
    auto* made = new RareState;
    if (m_rare.compare_exchange_strong(state, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    delete made; // another thread made it first
    return *state;
}

PMMovieRepresentationOriginal::Pictures& PMMovieRepresentationOriginal::pictures()
{
    if (!m_pictures)
        m_pictures = std::make_unique<Pictures>();
    return *m_pictures;
}

const PMMovieRepresentationOriginal::RareState& PMMovieRepresentationOriginal::rareOrEmpty() const
{
    static const RareState none;
    const RareState* state = m_rare.load(std::memory_order_acquire);
    return state ? *state : none;
}

QString PMMovieRepresentationOriginal::duplicateComparisonValue() const
{
    std::lock_guard lock(m_mutex);
    return rareOrEmpty().duplicateComparisonValue;
}

void PMMovieRepresentationOriginal::setDuplicateComparisonValue(const QString& value)
{
    std::lock_guard lock(m_mutex);
    if (!value.isEmpty() || rareIfAny())
        rare().duplicateComparisonValue = value;
}

bool PMMovieRepresentationOriginal::hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce() const
{
    std::lock_guard lock(m_mutex);
    return m_hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce;
}

PMMovieRepresentationProxy::PMMovieRepresentationProxy(PMMovieRepresentationOriginalPtr original)
    : m_original(std::move(original))
{
}

PMMovieRepresentationProxyPtr PMMovieRepresentationProxy::proxy()
{
    PMLog("requested proxy for proxy: %@ <= %@", description(), platform::callStackDescription());
    return m_original->proxy();
}

Value PMMovieRepresentationProxy::objectForKey(const QString& key)
{
    PMLog("attempted to request [PMMovieRepresentationProxy objectForKey: %@] <= %@", key, platform::callStackDescription());
    platform::beep();
    return {};
}

// ---------------------------------------------------------------------------

PMMovieRepresentationServices& PMMovieRepresentationServices::shared()
{
    static PMMovieRepresentationServices services;
    return services;
}

void PMUpdateDurationForMovieRepresentation(qint64 seconds, const QString& assetSizeDescription, const QString& uniqueLibraryID)
{
    PMLibraryIndex* index = PMLibraryContext::library().index();
    PMMovieRepresentationOriginalPtr record = index ? index->movieRepresentationsByID().value(uniqueLibraryID) : nullptr;
    if (!record)
        return;
    if (seconds >= 0)
        record->setDuration(seconds);
    if (!assetSizeDescription.isEmpty())
        record->userSettings()->setValue(QStringLiteral("Asset Size"), assetSizeDescription);
}

namespace {
thread_local int sideEffectFreeGettersDepth = 0;
} // namespace

PMSideEffectFreeGetters::PMSideEffectFreeGetters()
{
    ++sideEffectFreeGettersDepth;
}

PMSideEffectFreeGetters::~PMSideEffectFreeGetters()
{
    --sideEffectFreeGettersDepth;
}

bool PMRecordGettersMayChangeRecords()
{
    return sideEffectFreeGettersDepth == 0 && platform::isMainThread();
}

namespace {

// Background work of records still running when the application object goes away is
// waited for, so that no job outlives what it reads.
struct CrawlQueueState {
    CrawlQueueState()
    {
        queue.setMaxConcurrentOperationCount(1);
        queue.setRunsInBackground(true);
    }
    // One at a time, in priority order (equal priorities in the order added). Its reads and
    // measures of the whole library, and the searches of tiles off screen, run on a thread of
    // the background pool and yield to the window; what a shown tile asked for runs at the
    // program's own priority.
    platform::OperationQueue queue{QStringLiteral("com.tolvane.crawl")};
    std::mutex mutex;
    std::condition_variable idle;
    int pending = 0;
};

CrawlQueueState& crawlQueueState()
{
    static CrawlQueueState* state = [] {
        auto* created = new CrawlQueueState; // lives until the process ends
        if (QCoreApplication::instance())
            qAddPostRoutine([] { PMCrawlQueue::waitUntilEmpty(); });
        return created;
    }();
    return *state;
}

} // namespace

void PMCrawlQueue::async(std::function<void()> job)
{
    crawlQueueState().queue.addOperation(std::move(job));
}

void PMCrawlQueue::asyncBehindTheWindow(std::function<void()> job)
{
    // Below the loads of tiles off screen too (low): a launch's crawl of a large library
    // would otherwise keep the first screen's pictures waiting for seconds.
    crawlQueueState().queue.addOperation(std::move(job), platform::Operation::Priority::VeryLow);
}

platform::OperationQueue& PMCrawlQueue::operationQueue()
{
    return crawlQueueState().queue;
}

void PMCrawlQueue::beginBackgroundWork()
{
    CrawlQueueState& state = crawlQueueState();
    std::lock_guard lock(state.mutex);
    ++state.pending;
}

void PMCrawlQueue::endBackgroundWork()
{
    CrawlQueueState& state = crawlQueueState();
    std::lock_guard lock(state.mutex);
    if (--state.pending == 0)
        state.idle.notify_all();
}

void PMCrawlQueue::waitUntilEmpty()
{
    CrawlQueueState& state = crawlQueueState();
    {
        std::unique_lock lock(state.mutex);
        state.idle.wait(lock, [&] { return state.pending == 0; });
    }
    state.queue.waitUntilAllOperationsAreFinished();
}

bool PMCrawlQueue::waitUntilEmpty(std::chrono::milliseconds bound)
{
    CrawlQueueState& state = crawlQueueState();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        std::unique_lock lock(state.mutex);
        if (!state.idle.wait_until(lock, deadline, [&] { return state.pending == 0; }))
            return false;
    }
    while (state.queue.operationCount() > 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
