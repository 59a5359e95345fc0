// The smart groups' population off the main thread, and its hand-over: the window keeps
// showing the previous content until the result arrives and never waits for it.
#include "library/model/PMSmartGroupMaintenance.h"
#include "library/model/PMMainControllerParts.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/maintenance/PMLibraryUpkeep.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMMaintenanceWindowDelegate.h"
#include "library/maintenance/PMSmartGroups.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMListAppearance.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/ConcurrentApply.h"
#include "platform/DelayedPerform.h"
#include "platform/ThreadSanitizer.h"
#include "platform/WaitingWork.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFuture>
#include <QtCore/QPointer>

#include <atomic>
#include <mutex>
#include <utility>

using platform::Array;
using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace {

const QString kDidPopulateBasedOnPlayback = QStringLiteral("Did Populate Based On Playback");
const QString kSubgroupSettings = QStringLiteral("Subgroup Settings");

std::function<void()>& jobWillWorkHook()
{
    static std::function<void()> hook;
    return hook;
}

// The keys of a group that the engine reads or writes; the copy it works on has these.
const QStringList kGroupKeys = {QStringLiteral("Unique ID"), QStringLiteral("Name"), QStringLiteral("Smart"), QStringLiteral("Criteria"),
                                QStringLiteral("Flatten"), QStringLiteral("Flatten: Subdivisions Only"), kSubgroupSettings,
                                QStringLiteral("Index Sequence"), QStringLiteral("Group Sorting Criterion"), QStringLiteral("Group Sorting Direction")};
// The keys the engine leaves on the group for the window.
const QStringList kResultKeys = {kDidPopulateBasedOnPlayback, QStringLiteral("Flattened"), QStringLiteral("Flattened Non-Others"),
                                 QStringLiteral("Did Subdivide Based On Playback")};

// Forgets the buckets below the container that are known by their IDs (those objects, not
// newer ones of the same IDs).
void forgetBuckets(QHash<QString, PMLibraryContainerPtr>& containersByID, PMLibraryContainer& container)
{
    // Only containers are looked for: members that no view read stay without proxies.
    if (container.holdsNoContainers())
        return;
    for (const Value& v : *container.storedChildren())
        if (PMLibraryContainer* bucket = PMContainer(v); bucket && bucket->isSmartGroupSubdivision()) {
            const auto it = containersByID.constFind(bucket->uniqueLibraryID());
            if (it != containersByID.constEnd() && it->get() == bucket)
                containersByID.remove(bucket->uniqueLibraryID());
            forgetBuckets(containersByID, *bucket);
        }
}

bool needsSubdivisionTags(const PMLibraryContainer& group)
{
    const DictionaryPtr criteria = group.value(QStringLiteral("Criteria")).dictionary();
    return criteria && (criteria->value(QStringLiteral("Subdivider Tag")).isString()
                        || boolValueOfObjectForKey(criteria, QStringLiteral("Subdivide By Boolean Tag")));
}

// Whether the group or one of its buckets is put in order by hand: its post-processing then
// finds the movies by their IDs.
bool isOrderedByHand(const PMLibraryContainer& group)
{
    const QString key = QStringLiteral("Index Sequence");
    if (!group.value(key).string().isEmpty())
        return true;
    if (const DictionaryPtr subgroups = group.value(kSubgroupSettings).dictionary())
        for (auto it = subgroups->begin(); it != subgroups->end(); ++it)
            if (const DictionaryPtr entry = it.value().dictionary(); entry && !entry->value(key).string().isEmpty())
                return true;
    return false;
}

} // namespace

struct PMSmartGroupMaintenance::SmartGroupPopulationJob {
    quint64 generation = 0;
    double now = 0;
    ArrayPtr movies;
    PMSmartGroupSettings settings;
    // What the groups read of the movies, taken on the main thread before the job began.
    std::shared_ptr<PMSmartGroupMovieFacts> facts;
    struct Entry {
        PMLibraryContainerPtr group;   // the live group (read on the main thread only)
        PMLibraryContainerPtr copy;    // what the engine works on (its settings its own)
        DictionaryPtr subgroupSettings; // the group's settings when the copy was made
        ArrayPtr previousChildren;      // what it showed
        double expiry = -1;
        PMSmartGroupRegistry registry;
    };
    std::vector<Entry> entries;
    QFuture<void> future;
    std::atomic<bool> takenOver{false};
    // Set when a newer update made the result useless: the job stops at the next group or
    // chunk of movies.
    std::atomic<bool> obsolete{false};
    // The groups it left unfinished when it stopped; said in the debug log (taken on the
    // main thread when the job was made).
    std::atomic<int> leftUnfinished{0};
    bool debugLog = false;
    std::function<void()> willWork; // a test's hold (taken on the main thread)

    void run()
    {
        work();
        if (debugLog && leftUnfinished > 0)
            PMLog("[Debug] smart groups: a newer update stopped the population with %@ of %@ groups unfinished", QString::number(leftUnfinished.load()),
                  QString::number(entries.size()));
    }

    void work()
    {
        if (willWork)
            willWork();
        if (obsolete.load(std::memory_order_relaxed)) {
            leftUnfinished = int(entries.size());
            return;
        }
        std::unique_ptr<PMSmartGroupFastTrack> fastTrack;
        if (settings.fastTrack
            && std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return needsSubdivisionTags(*e.copy); }))
            fastTrack = PMSmartGroupFastTrack::make(movies, facts.get());
        std::vector<DictionaryPtr> criteria;
        for (const Entry& e : entries)
            criteria.push_back(e.copy->value(QStringLiteral("Criteria")).dictionary());
        platform::concurrentApply(entries.size(), [&](size_t i) {
            if (obsolete.load(std::memory_order_relaxed)) {
                ++leftUnfinished;
                return;
            }
            PMSideEffectFreeGetters quiet;
            Entry& e = entries[i];
            const PMSmartGroupPopulation population = PMPopulateSmartGroupMovies(criteria[i], movies, now, settings, facts.get(), &obsolete);
            if (obsolete.load(std::memory_order_relaxed)) {
                ++leftUnfinished;
                return;
            }
            e.copy->setValue(QStringLiteral("Children"), Value(population.children));
            e.expiry = population.expiry;
            if (population.playbackDependent)
                e.copy->setValue(kDidPopulateBasedOnPlayback, true);
            PMSmartGroupSubdivider subdivider(settings);
            subdivider.fastTrack = fastTrack.get();
            subdivider.facts = facts.get();
            subdivider.previousChildren = e.previousChildren;
            subdivider.subdivideAndPostProcess(*e.copy, e.registry);
        });
    }
};

void PMSmartGroupMaintenance::setSmartGroupJobWillWorkForTesting(std::function<void()> hook)
{
    jobWillWorkHook() = std::move(hook);
}

bool PMSmartGroupMaintenance::isPopulatingSmartGroups() const
{
    return isPopulationJobOnItsWay() || !_smartGroupsAfterPaint.isEmpty() || !_smartGroupsForNextStart.isEmpty();
}

bool PMSmartGroupMaintenance::isPopulationJobOnItsWay() const
{
    return _smartGroupPopulationJob && !_smartGroupPopulationJob->takenOver;
}

namespace {

// Delivers its event after the window's pending repaints: those are posted at the low
// priority, and posted events are delivered highest priority first.
class AfterPaint final : public QObject {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 79);
    static constexpr int kPriority = Qt::LowEventPriority - 1;
    explicit AfterPaint(std::function<void()> action) : m_action(std::move(action)) {}
    void post() { QCoreApplication::postEvent(this, new QEvent(kType), kPriority); }
    bool event(QEvent* event) override
    {
        if (event->type() != kType)
            return QObject::event(event);
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};

} // namespace

void PMSmartGroupMaintenance::startSmartGroupPopulationAfterPaint(const Array& smartGroups)
{
    const bool posted = !_smartGroupsAfterPaint.isEmpty();
    for (const Value& group : smartGroups)
        if (_smartGroupsAfterPaint.indexOfIdentical(group.objectPointer()) < 0)
            _smartGroupsAfterPaint.append(group);
    if (posted || _smartGroupsAfterPaint.isEmpty())
        return;
    if (!_afterPaint)
        _afterPaint = std::make_unique<AfterPaint>([this] { startSmartGroupPopulationWaitingForPaint(); });
    static_cast<AfterPaint*>(_afterPaint.get())->post();
}

void PMSmartGroupMaintenance::startSmartGroupPopulationWaitingForPaint()
{
    if (_smartGroupsAfterPaint.isEmpty())
        return;
    const Array groups = _smartGroupsAfterPaint;
    startSmartGroupPopulation(groups, platform::Date::now().secondsSince1970);
}

void PMSmartGroupMaintenance::startSmartGroupPopulation(const Array& smartGroups, double currentDate)
{
    const auto appendMissing = [](Array& to, const Array& groups) {
        for (const Value& group : groups)
            if (to.indexOfIdentical(group.objectPointer()) < 0)
                to.append(group);
    };
    if (_defersPopulationToNextStart) {
        // What is on its way is of no use either.
        ++_smartGroupPopulationGeneration;
        if (_smartGroupPopulationJob)
            _smartGroupPopulationJob->obsolete = true;
        _smartGroupPopulationJob.reset();
        appendMissing(_smartGroupsForNextStart, smartGroups);
        return;
    }
    // Groups waiting for the paint or for this start are filled by this population, over
    // the movies as they are now.
    if (!_smartGroupsAfterPaint.isEmpty() || !_smartGroupsForNextStart.isEmpty()) {
        Array withWaiting = smartGroups;
        appendMissing(withWaiting, std::exchange(_smartGroupsForNextStart, Array()));
        appendMissing(withWaiting, std::exchange(_smartGroupsAfterPaint, Array()));
        startSmartGroupPopulation(withWaiting, currentDate);
        return;
    }
    // A newer update makes every result still on its way obsolete.
    ++_smartGroupPopulationGeneration;
    platform::cancelPreviousPerformRequests(&_controller, QStringLiteral("expireSmartGroups"), Value());
    _smartGroupExpiryDelay = -1;
    if (smartGroups.isEmpty()) {
        if (_smartGroupPopulationJob)
            _smartGroupPopulationJob->obsolete = true;
        _smartGroupPopulationJob.reset();
        return;
    }
    auto job = std::make_shared<SmartGroupPopulationJob>();
    job->generation = _smartGroupPopulationGeneration;
    job->now = currentDate;
    job->debugLog = PMDebugLogEnabled();
    // The list as it is now: an update replaces it, and a movie added to it goes into a copy
    // while the job holds it, so that the job shares it instead of copying a hundred
    // thousand references here (and letting go of them here when it ends).
    job->movies = _controller.libraryIndex().filteredMovieRepresentations();
    if (!job->movies)
        job->movies = Array::make();
    job->settings = PMSmartGroupSettings::fromDefaults();
    job->willWork = jobWillWorkHook();
    job->settings.blendsSubgroupPreviews = PMListAppearance::blendsSubgroupPreviews();
    // What the engine reads of the library, taken now on this thread.
    for (auto it = _controller.libraryIndex().tagTypes().constBegin(); it != _controller.libraryIndex().tagTypes().constEnd(); ++it)
        job->settings.tagTypes.insert(it.key(), {it->tag, it->nonNumeric});
    {
        auto& services = PMMovieRepresentationServices::shared();
        job->settings.libraryPaths = services.libraryPaths ? services.libraryPaths() : QStringList();
    }
    if (!_controller.libraryIndex().seriesByIDPrefix().isEmpty()) {
        job->settings.tagTypes.insert(QStringLiteral("sequence"), {pmmaintenance::localized("Sequence"), true});
        for (auto it = _controller.libraryIndex().seriesByIDPrefix().constBegin(); it != _controller.libraryIndex().seriesByIDPrefix().constEnd(); ++it)
            job->settings.seriesNames.insert(it.key(), _controller.displayNameForSeriesIDPrefix(it.key()));
    }
    {
        auto cache = std::make_shared<std::pair<std::mutex, QHash<QString, QString>>>();
        const bool indicate = job->settings.indicateAvailability;
        job->settings.readableFolderName = [cache, indicate](const QString& path) {
            {
                std::lock_guard lock(cache->first);
                if (auto it = cache->second.constFind(path); it != cache->second.constEnd())
                    return *it;
            }
            const QString name = readablePathRepresentationIndicatingAvailability(path, indicate);
            std::lock_guard lock(cache->first);
            cache->second.insert(path, name);
            return name;
        };
    }
    for (const Value& v : smartGroups) {
        PMLibraryContainerPtr group = PMContainerPtr(v);
        if (!group)
            continue;
        SmartGroupPopulationJob::Entry e;
        e.group = group;
        e.copy = PMLibraryContainer::make();
        (void)group->uniqueLibraryID(); // made here, on the main thread
        // Dictionaries the main thread may change in place are copied.
        for (const QString& key : kGroupKeys)
            if (const Value* value = group->find(key))
                e.copy->setValue(key, value->isDictionary() ? Value(deeplyMutableCopy(value->dictionary())) : *value);
        e.subgroupSettings = group->value(kSubgroupSettings).dictionary();
        // What it shows is never changed in place, only replaced: the engine may read it.
        e.previousChildren = group->value(QStringLiteral("Children")).array();
        job->entries.push_back(std::move(e));
    }
    {
        // What the groups read of the movies, now, while this thread waits: the job never
        // reads a record that this thread goes on changing.
        std::vector<DictionaryPtr> criteria;
        bool byHand = false;
        for (const SmartGroupPopulationJob::Entry& e : job->entries) {
            criteria.push_back(e.copy->value(QStringLiteral("Criteria")).dictionary());
            byHand = byHand || isOrderedByHand(*e.copy);
        }
        job->facts = PMSmartGroupMovieFacts::make(job->movies, criteria, job->settings, byHand);
    }
    // The job on its way is of no use any more: it stops early.
    if (_smartGroupPopulationJob)
        _smartGroupPopulationJob->obsolete = true;
    _smartGroupPopulationJob = job;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    job->future = QtConcurrent::run(platform::carried([this, job, app] {
        job->run();
        // For a wait on the future; the queued call below is ordered by its own hand-over.
        platform::handOver(job.get());
        if (app) {
            QMetaObject::invokeMethod(app, platform::carried([this, job] {
                takeOverSmartGroupPopulation(job);
            }), Qt::QueuedConnection);
        }
    }));
}

bool PMSmartGroupMaintenance::finishSmartGroupPopulation()
{
    if (!_smartGroupsForNextStart.isEmpty() && !_defersPopulationToNextStart)
        startSmartGroupPopulation(Array(), platform::Date::now().secondsSince1970);
    startSmartGroupPopulationWaitingForPaint();
    const std::shared_ptr<SmartGroupPopulationJob> job = _smartGroupPopulationJob;
    if (!job || job->takenOver)
        return false;
    platform::doWorkWhileWaiting([&job] { return !job->future.isFinished(); });
    job->future.waitForFinished();
    platform::takeOver(job.get());
    takeOverSmartGroupPopulation(job);
    return true;
}

void PMSmartGroupMaintenance::cancelSmartGroupPopulation()
{
    ++_smartGroupPopulationGeneration;
    _smartGroupsAfterPaint = Array();
    _smartGroupsForNextStart = Array();
    if (const std::shared_ptr<SmartGroupPopulationJob> job = _smartGroupPopulationJob) {
        job->takenOver = true;
        job->obsolete = true;
        job->future.waitForFinished();
        platform::takeOver(job.get());
    }
    _smartGroupPopulationJob.reset();
}

void PMSmartGroupMaintenance::takeOverSmartGroupPopulation(const std::shared_ptr<SmartGroupPopulationJob>& job)
{
    if (!job || job->takenOver.exchange(true) || job->generation != _smartGroupPopulationGeneration)
        return;
    std::vector<double> answers;
    // What the groups showed goes on the thread pool: a hundred thousand proxies take a
    // while to go.
    auto released = std::make_shared<std::vector<Value>>();
    for (SmartGroupPopulationJob::Entry& e : job->entries) {
        answers.push_back(e.expiry);
        PMLibraryContainer& group = *e.group;
        released->push_back(group.value(QStringLiteral("Children")));
        e.previousChildren.reset();
        // Buckets that are gone are no longer found by their IDs.
        forgetBuckets(_controller.libraryIndex().containersByIDForUpdate(), group);
        group.setValue(QStringLiteral("Children"), e.copy->value(QStringLiteral("Children")));
        group.setMembersAwaitProxies(e.copy->membersAwaitProxies());
        group.setHoldsNoContainers(e.copy->holdsNoContainers());
        for (const QString& key : kResultKeys) {
            if (const Value* value = e.copy->find(key))
                group.setValue(key, *value);
            else
                group.remove(key);
        }
        // The cleaned settings, unless the user changed them meanwhile (every write replaces
        // the dictionary): then they stay as the user left them, and the next update cleans
        // them.
        const bool unchanged = group.value(kSubgroupSettings).dictionary() == e.subgroupSettings;
        const bool cleanedSome = !(e.copy->value(kSubgroupSettings) == (e.subgroupSettings ? Value(e.subgroupSettings) : Value()));
        if (unchanged && cleanedSome)
            setOrRemoveObject(group, e.copy->value(kSubgroupSettings), kSubgroupSettings);
        for (auto it = e.registry.constBegin(); it != e.registry.constEnd(); ++it)
            _controller.libraryIndex().insertContainer(it.key(), it.value());
        group.invalidateChildren();
    }

    {
        // The movies' facts of the job go the same way: a hundred thousand of each.
        std::shared_ptr<PMSmartGroupMovieFacts> facts = std::move(job->facts);
        (void)QtConcurrent::run(platform::carried([released, facts = std::move(facts)]() mutable {
            released->clear();
            facts.reset();
        }));
    }
    const double delay = PMSmartGroupExpiryDelay(answers);
    _smartGroupExpiryDelay = delay;
    if (delay > 0) {
        if (PMDebugLogEnabled())
            PMLog("[Debug] smart groups will expire in %@", PMDurationString(delay - 1, false, false, false));
        platform::performAfterDelay(&_controller, QStringLiteral("expireSmartGroups"), Value(), delay, [c = &_controller] { c->expireSmartGroups(); });
    }
    if (_smartGroupPopulationJob == job)
        _smartGroupPopulationJob.reset();
    // A movie playing from a group is found again among the group's new proxies.
    _controller.invalidateCurrentOrMonitoredMovieRepresentationAncestors();

    // The window shows the new content with its selections and open rows kept.
    _controller.libraryUpkeep().maintenanceWindow().freezeSelections();
    if (_controller.libraryIndex().libraryWasBuiltOnce())
        _controller.libraryUpkeep().maintenanceWindow().storeLibraryListExpansionState();
    _controller.libraryUpkeep().maintenanceWindow().reloadInterfaceAfterLibraryUpdate();
    _controller.libraryUpkeep().maintenanceWindow().unfreezeSelections();
    if (_smartGroupsDidPopulate)
        _smartGroupsDidPopulate();
}

void PMSmartGroupMaintenance::registerSmartGroupBuckets(PMLibraryContainer& container)
{
    if (container.holdsNoContainers())
        return;
    for (const Value& v : *container.storedChildren())
        if (PMLibraryContainer* bucket = PMContainer(v); bucket && bucket->isSmartGroupSubdivision()) {
            _controller.libraryIndex().insertContainer(bucket->uniqueLibraryID(), PMContainerPtr(v));
            registerSmartGroupBuckets(*bucket);
        }
}

PMSmartGroupMaintenance::PMSmartGroupMaintenance(PMMainController& controller) : _controller(controller) {}

PMSmartGroupMaintenance::~PMSmartGroupMaintenance() = default;

PMSmartGroupMaintenance& PMMainController::smartGroupMaintenance()
{
    if (!_parts->smartGroupMaintenance)
        _parts->smartGroupMaintenance = new PMSmartGroupMaintenance(*this);
    return *_parts->smartGroupMaintenance;
}
