// Rating, counter, dates, durations, sizes, series membership and the playback position.
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "library/model/PMMovieMeasures.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSFileManager+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Format.h"
#include "platform/Queues.h"
#include "platform/RegularFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "library/model/PMMovie.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMimeDatabase>
#include <QtCore/QSet>
#include <QtGui/QImageReader>

#include <cmath>
#include <type_traits>

using platform::Date;
using platform::Value;

namespace {

// Keys of a record's user settings. Readers and writers in this code share these constants, since
// a key spelled differently would simply read as absent.
const QString kRating = QStringLiteral("Rating");
const QString kCounter = QStringLiteral("Counter");
const QString kAdded = QStringLiteral("Added Timestamp");
const QString kCreated = QStringLiteral("Created Timestamp");
const QString kLastPlayback = QStringLiteral("Last Playback Timestamp");
// An older key for the same date as "Last Playback Timestamp". It is read as a fallback and has to
// be removed together with the newer one.
const QString kLegacyLastPlayback = QStringLiteral("Last Playback");
// savePlaybackPosition() writes and removes the position and its timestamp together.
// goToTimestamp() sets a position without a timestamp and relies on the resume-once flag instead.
const QString kPosition = QStringLiteral("Last Playback: Position");
const QString kPositionTimestamp = QStringLiteral("Last Playback: Timestamp");
const QString kResumeOnce = QStringLiteral("Last Playback: Resume Regardless Once");
const QString kDuration = QStringLiteral("Duration");

// The unique library IDs whose duration is being computed.
struct InFlight {
    std::mutex mutex;
    QSet<QString> ids;
};
// Made once and not deleted, so a measure still running while the program ends does not meet a
// destroyed set.
InFlight& durationsInFlight()
{
    static InFlight* set = new InFlight;
    return *set;
}

// Reads a cache slot (a std::optional or a PMCachedDate) under the record's lock; computes
// outside it (the computation may ask other getters) and keeps the first value stored.
template <class Slot, class F>
auto cachedValue(PMRecordMutex& mutex, Slot& slot, F compute) -> std::remove_cvref_t<decltype(*slot)>
{
    {
        std::lock_guard lock(mutex);
        if (slot)
            return *slot;
    }
    const std::remove_cvref_t<decltype(*slot)> value = compute();
    std::lock_guard lock(mutex);
    // Two threads may both have computed a value. The first one stored stays and both callers get
    // it, so compute must be harmless to run more than once.
    if (!slot)
        slot = value;
    return *slot;
}

bool fuzzyOldestDates()
{
    return PMCachedSettings::determineFuzzyOldestDate;
}

// Reads the text that sizeText() writes: "{1920, 1080}" gives 1920 by 1080. On any failure the
// answer is false and *size is left as it was.
bool parseSize(const QString& text, QSizeF* size)
{
    // "{w, h}"
    QString t = text.trimmed();
    if (!t.startsWith(u'{') || !t.endsWith(u'}'))
        return false;
    const QStringList parts = t.mid(1, t.size() - 2).split(u',');
    // Anything but two parts fails, so a number written with a decimal comma is refused as well.
    if (parts.size() != 2)
        return false;
    bool ok1 = false, ok2 = false;
    const double w = parts[0].trimmed().toDouble(&ok1);
    const double h = parts[1].trimmed().toDouble(&ok2);
    // The text "nan" or "inf" converts without an error, hence the extra test for finite values.
    if (!ok1 || !ok2 || !std::isfinite(w) || !std::isfinite(h))
        return false;
    *size = QSizeF(w, h);
    return true;
}

// Whether files with the (lower-case) extension are pictures: a process-wide table filled
// on first sight of each extension.
bool isImageFilenameExtension(const QString& extension)
{
    static std::mutex mutex;
    static QHash<QString, bool> table;
    {
        std::lock_guard lock(mutex);
        // The lock is not held while the type is worked out. Two threads meeting a new extension
        // may both do that, and the second stores its answer over the first.
        if (auto it = table.constFind(extension); it != table.constEnd())
            return *it;
    }
    // Either source is enough: a format that Qt can read, or an image type known to the MIME
    // database.
    bool image = QImageReader::supportedImageFormats().contains(extension.toLatin1());
    QStringList types;
    const QMimeDatabase database;
    // The database goes by the name here, so a made-up file name "x." plus the extension will do
    // and no file is opened.
    for (const QMimeType& type : database.mimeTypesForFileName(QStringLiteral("x.") + extension)) {
        types << type.name();
        if (type.name().startsWith(QStringLiteral("image/")))
            image = true;
    }
    if (PMDebugLogEnabled())
        PMLog("[Debug] %@ %@ considered an image filename extension (types: %@)", extension, image ? QStringLiteral("is") : QStringLiteral("is not"),
              types.join(QStringLiteral(", ")));
    std::lock_guard lock(mutex);
    table.insert(extension, image);
    return image;
}

// Narrower than isImageFilenameExtension(): only formats Qt can read count, not MIME types. An
// animated format that Qt reads passes too, which is why measureDuration() asks about animation
// first.
bool isStillImageURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
    return !extension.isEmpty() && QImageReader::supportedImageFormats().contains(extension.toLatin1());
}

// 17 significant digits are enough for a double to come back unchanged when parseSize() reads the
// text.
QString sizeText(QSizeF size)
{
    return QStringLiteral("{%1, %2}").arg(QString::number(size.width(), 'g', 17), QString::number(size.height(), 'g', 17));
}

// What measuring one record's duration needs, taken on the main thread.
struct DurationJob {
    // A local file by its path (its URL is made where it is measured: a library's worth
    // of URLs made here would stay with their records); anything else by its URL.
    QString path;
    // Filled only when the path is empty; measureDuration() looks at the path first.
    QUrl url;
    // Also the entry in the in-flight set, which applyMeasuredDuration() takes out again when the
    // result is in.
    QString uniqueID;
    platform::ArrayPtr editingSteps;
    // A strong reference: the record has to live until the result is stored on the main thread.
    std::shared_ptr<PMMovieRepresentationPrototype> record;
};

// Opens the file (off the main thread): its duration in seconds, 0 for a still picture,
// -1 when it cannot be measured.
qint64 measureDuration(const DurationJob& job)
{
    const QUrl url = job.path.isEmpty() ? job.url : QUrl::fromLocalFile(job.path);
    const bool animated = PMIsAnimatedImageURL(url);
    // Two kinds of file stop here: an animation that is not to be converted to a movie, and a
    // picture that does not move. An animation that is converted goes on and is measured as a
    // movie asset.
    if ((animated && !PMCachedSettings::convertAnimatedImagesToMovies) || (!animated && isStillImageURL(url))) {
        // A picture that is not animated measures 0: measured, no duration, and not
        // measured again.
        return PMAnimatedImageDuration(url);
    }
    if (PMAssetPtr asset = PMMovie::assetWithURL(url, job.uniqueID, job.editingSteps)) {
        // A file that cannot be opened stays unknown.
        return asset->error().isEmpty() ? PMAssetDurationSeconds(asset) : -1;
    }
    return -1;
}

// Stores a measured duration (main thread); answers whether the record's duration changed.
bool applyMeasuredDuration(const DurationJob& job, qint64 seconds)
{
    // The three outcomes differ: above 0 is a duration to store, 0 is a picture and is stored as
    // 0, and below 0 stores nothing and marks the record as unmeasurable.
    const bool report = seconds > 0;
    // Must be read before the writes below, which would make it true.
    const bool had = job.record->userSettings()->contains(kDuration);
    if (report)
        PMUpdateDurationForMovieRepresentation(seconds, QString(), job.uniqueID);
    // The update above goes by library ID. If it left this record without a duration, the value is
    // set directly.
    if (report && !job.record->userSettings()->contains(kDuration))
        job.record->setDuration(seconds);
    if (seconds == 0)
        job.record->setDuration(0);
    {
        PMMovieRepresentationOriginal& o = job.record->original();
        std::lock_guard lock(o.m_mutex);
        // Also clears an earlier mark when the file could be measured this time.
        o.m_durationUnmeasurable = seconds < 0;
    }
    InFlight& inFlight = durationsInFlight();
    std::lock_guard lock(inFlight.mutex);
    // Without this the ID would stay in flight and durationIfCached() would answer -1 for it
    // without starting another measure.
    inFlight.ids.remove(job.uniqueID);
    // Any duration above 0 counts as a change. A 0 counts only when nothing was stored before, and
    // a failure does not count.
    return seconds >= 0 && (report || !had);
}

} // namespace

bool PMIsDurationComputationInFlight(const QString& uniqueLibraryID)
{
    std::lock_guard lock(durationsInFlight().mutex);
    return durationsInFlight().ids.contains(uniqueLibraryID);
}

// ---- Rating and counter

double PMMovieRepresentationPrototype::rating()
{
    return doubleValueOfObjectForKey(userSettings(), kRating);
}

// The cast cuts off the fraction, so values between -1 and 1 remove the key and mean no rating.
// Whole numbers are stored as integers and others as doubles: 3.0 becomes 3, and 3.5 stays 3.5.
void PMMovieRepresentationPrototype::setRating(double rating)
{
    if ((long long)rating == 0)
        userSettings()->remove(kRating);
    else if (rating == std::floor(rating))
        setNumberWithInteger(*userSettings(), (long long)rating, kRating);
    else
        setNumberWithDouble(*userSettings(), rating, kRating);
}

// Tells a record without a counter (an empty Value) from one whose counter is 0, which counter()
// cannot do.
Value PMMovieRepresentationPrototype::counterNumber()
{
    const Value v = userSettings()->value(kCounter);
    return v.hasNumericValue() ? Value((long long)v.toLongLong()) : Value();
}

// A negative stored number counts as 0; cast directly to an unsigned type it would become a huge
// count.
std::uint64_t PMMovieRepresentationPrototype::counter()
{
    return std::uint64_t(std::max<long long>(0, longLongValueOfObjectForKey(userSettings(), kCounter)));
}

void PMMovieRepresentationPrototype::incrementCounter()
{
    incrementCounterOnlyIfNecessary(false);
}

// With false, the date is set to now and the counter goes up: 3 becomes 4. With true, only gaps
// are filled: a missing playback date is set and a counter of 0 becomes 1, while a counter of 3
// stays 3.
void PMMovieRepresentationPrototype::incrementCounterOnlyIfNecessary(bool onlyIfNecessary)
{
    platform::DictionaryPtr settings = userSettings();
    if (!onlyIfNecessary || (!settings->contains(kLastPlayback) && !settings->contains(kLegacyLastPlayback)))
        setLastPlaybackDate(Date::now());
    if (!onlyIfNecessary || counter() < 1)
        setNumberWithInteger(*settings, (long long)(counter() + 1), kCounter);
}

void PMMovieRepresentationPrototype::invalidateCounter()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        // The cached date has to go along with the stored keys, or lastPlaybackDate() would keep
        // answering it.
        o.m_lastPlaybackDate.reset();
    }
    platform::DictionaryPtr settings = userSettings();
    settings->remove(kLastPlayback);
    settings->remove(kLegacyLastPlayback);
    settings->remove(kCounter);
}

// ---- Dates

Date PMMovieRepresentationPrototype::additionDate()
{
    // A record without a stored date is given the present one. On a thread that may not change
    // records the date goes into the cache but not into the settings.
    PMMovieRepresentationOriginal& o = original();
    return cachedValue(o.m_mutex, o.m_additionDate, [&] {
        platform::DictionaryPtr settings = userSettings();
        // Converting a legacy date rewrites the settings: only where records change.
        std::optional<Date> date = dateForKey(*settings, kAdded, PMRecordGettersMayChangeRecords() ? QStringLiteral("Date") : QString());
        if (date)
            return *date;
        const Date now = canonicalMainQueueDate();
        // The stamp is written where records change: on the main thread. A reader on
        // another thread sees the same date through the cache until then.
        if (PMRecordGettersMayChangeRecords())
            setDate(*settings, now, kAdded);
        return now;
    });
}

void PMMovieRepresentationPrototype::setAdditionDate(const Date& date)
{
    setDate(*userSettings(), date, kAdded);
    PMNoteNameOrderChange();
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    o.m_additionDate = date;
    // The oldest and newest dates start out from the addition date, and the last playback date is
    // not allowed to lie before it. All three are therefore worked out again.
    o.m_oldestDate.reset();
    o.m_newestDate.reset();
    o.m_lastPlaybackDate.reset();
}

// Reads the date from the disk once and caches it. It is also stored in the settings, from where
// it is answered while the file is missing.
Date PMMovieRepresentationPrototype::creationDate()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_creationDate)
            return *o.m_creationDate;
    }
    // This answer is not cached, so the file's own date is read once the record is no longer
    // missing.
    if (isMissing()) {
        std::optional<Date> stored = dateForKey(*userSettings(), kCreated);
        return stored ? *stored : neverDate();
    }
    QString filePath = path();
    // An item made of a sequence of files takes the date of the first one.
    if (const std::optional<QStringList> parts = sequencePaths(path()); parts && !parts->isEmpty())
        filePath = parts->first();
    const std::optional<Date> date = creationDateFromPath(filePath);
    if (date && PMRecordGettersMayChangeRecords())
        setDate(*userSettings(), *date, kCreated);
    std::lock_guard lock(o.m_mutex);
    // A date that cannot be read is cached as the never date, so the disk is not asked again each
    // time.
    o.m_creationDate = date ? *date : neverDate();
    return *o.m_creationDate;
}

// Starts with the addition date and moves back to the creation date or the end of the tagged year
// when those are earlier. With the fuzzy setting off, the addition date stands alone.
Date PMMovieRepresentationPrototype::individualOldestDate()
{
    Date result = additionDate();
    if (!fuzzyOldestDates())
        return result;
    if (PMCachedSettings::determineFuzzyOldestDateUseCreationDate) {
        const Date created = creationDate();
        // When both dates read the same in their simple description, the addition date is kept,
        // although the creation date is a little earlier.
        if (!isNeverDate(created) && created < result && simpleDescription(created) != simpleDescription(result))
            result = created;
    }
    const long year = yearTagValue();
    // Values below 1 do not count as a year. A movie tagged 1999 and added years later gets the
    // end of 1999, the latest moment the tag allows.
    if (year >= 1) {
        const Date endOfYear = dateWithEndOfYear(year);
        if (endOfYear < result)
            result = endOfYear;
    }
    return result;
}

long PMMovieRepresentationPrototype::yearTagValue()
{
    return long(Value(cachedLowercaseValueForLowercaseTag(QStringLiteral("year"))).toLongLong());
}

// The counterpart of individualOldestDate(): a later creation date wins over the addition date.
// The year tag plays no part, and neither does the setting that lets the oldest date use the
// creation date.
Date PMMovieRepresentationPrototype::individualNewestDate()
{
    Date result = additionDate();
    if (fuzzyOldestDates()) {
        const Date created = creationDate();
        if (!isNeverDate(created) && created > result)
            result = created;
    }
    return result;
}

// With fuzzy dates on, a member of a series answers the date of the whole series, and its own date
// only when the service has none. The result is cached, so a change of series has to call
// invalidateFuzzyDates(), as setSeriesID() does.
Date PMMovieRepresentationPrototype::oldestDate()
{
    PMMovieRepresentationOriginal& o = original();
    return cachedValue(o.m_mutex, o.m_oldestDate, [&] {
        auto& services = PMMovieRepresentationServices::shared();
        if (fuzzyOldestDates() && services.oldestDateForSeriesIDPrefix) {
            const QString prefix = seriesIDPrefix();
            if (!prefix.isEmpty())
                if (std::optional<Date> date = services.oldestDateForSeriesIDPrefix(prefix))
                    return *date;
        }
        return individualOldestDate();
    });
}

// Works like oldestDate(), with the newest date of the series and individualNewestDate() as the
// fallback.
Date PMMovieRepresentationPrototype::newestDate()
{
    PMMovieRepresentationOriginal& o = original();
    return cachedValue(o.m_mutex, o.m_newestDate, [&] {
        auto& services = PMMovieRepresentationServices::shared();
        if (fuzzyOldestDates() && services.newestDateForSeriesIDPrefix) {
            const QString prefix = seriesIDPrefix();
            if (!prefix.isEmpty())
                if (std::optional<Date> date = services.newestDateForSeriesIDPrefix(prefix))
                    return *date;
        }
        return individualNewestDate();
    });
}

// A date set for sorting goes before the real one. It is held in this object and not in
// original(), and stays until it is set to nullopt or the fuzzy dates are invalidated.
Date PMMovieRepresentationPrototype::newestDateInSortingContext()
{
    return m_newestDateInSortingContext ? *m_newestDateInSortingContext : newestDate();
}

void PMMovieRepresentationPrototype::setNewestDateInSortingContext(std::optional<Date> date)
{
    m_newestDateInSortingContext = date;
}

bool PMMovieRepresentationPrototype::hasNewestDateInSortingContext() const
{
    return m_newestDateInSortingContext.has_value();
}

Date PMMovieRepresentationPrototype::lastPlaybackDate()
{
    PMMovieRepresentationOriginal& o = original();
    return cachedValue(o.m_mutex, o.m_lastPlaybackDate, [&] {
        // The legacy key is passed only where records may change, because converting it rewrites
        // the settings. Elsewhere a record that has just the old key reads as not played.
        std::optional<Date> date = dateForKey(*userSettings(), kLastPlayback, PMRecordGettersMayChangeRecords() ? kLegacyLastPlayback : QString());
        if (!date)
            return neverDate();
        const Date added = additionDate();
        // A movie cannot have been played before it was added: played on day 3 but added on day 5
        // answers day 5.
        return *date < added ? added : *date;
    });
}

void PMMovieRepresentationPrototype::setLastPlaybackDate(const Date& date)
{
    setDate(*userSettings(), date, kLastPlayback);
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    o.m_lastPlaybackDate = date;
}

// For changes that touch the fuzzy dates alone, such as another series. Addition, creation and
// playback dates stay cached.
void PMMovieRepresentationPrototype::invalidateFuzzyDates()
{
    m_newestDateInSortingContext.reset();
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    o.m_oldestDate.reset();
    o.m_newestDate.reset();
}

void PMMovieRepresentationPrototype::invalidateDates()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    // Every addition date read is kept until here: only one kept can have been compared.
    if (o.m_additionDate)
        PMNoteNameOrderChange();
    o.m_additionDate.reset();
    o.m_oldestDate.reset();
    // Goes together with the addition date, which is its lower limit.
    o.m_lastPlaybackDate.reset();
}

// ---- Duration

void PMMovieRepresentationPrototype::setDuration(long long seconds)
{
    setNumberWithInteger(*userSettings(), seconds, kDuration);
    PMMovieMeasuresDidChange();
}

// Does not wait: an unknown duration answers -1 while a measure is started in the background, and
// a later call finds the stored result.
long long PMMovieRepresentationPrototype::duration()
{
    return durationIfCached(false, false);
}

// Answers the stored duration, or -1 while it is unknown. With onlyIfCached nothing is started.
// With the second flag an animated image is measured at once on the calling thread, and that flag
// is looked at before onlyIfCached.
long long PMMovieRepresentationPrototype::durationIfCached(bool onlyIfCached, bool checkAnimatedImageDurationSynchronously)
{
    const Value stored = userSettings()->value(kDuration);
    // A stored 0 is a real answer, that of a picture, and stops the record from being measured
    // again.
    if (stored.hasNumericValue())
        return stored.toLongLong();
    if (checkAnimatedImageDurationSynchronously) {
        const qint64 seconds = PMAnimatedImageDuration(URL());
        // A negative result means the measuring failed and is not stored, so the next call tries
        // again.
        if (seconds >= 0 && PMRecordGettersMayChangeRecords())
            setDuration(seconds);
        return seconds;
    }
    // Measuring starts only from the main thread: getters warmed elsewhere stay pure.
    if (onlyIfCached || !PMRecordGettersMayChangeRecords() || (path().isEmpty() && URL().isEmpty()))
        return -1;
    {
        // A file that could not be measured this session is not opened again for every ask.
        PMMovieRepresentationOriginal& o = original();
        std::lock_guard lock(o.m_mutex);
        if (o.m_durationUnmeasurable)
            return -1;
    }
    const QString uniqueID = uniqueLibraryID();
    {
        InFlight& inFlight = durationsInFlight();
        std::lock_guard lock(inFlight.mutex);
        // Someone is already measuring this ID. Test and insert share one lock, so two callers
        // cannot both start.
        if (inFlight.ids.contains(uniqueID))
            return -1;
        inFlight.ids.insert(uniqueID);
    }
    const QString filePath = path();
    // The job is put together here because it reads the record's settings; the queue then works
    // with these copies. The URL stays empty for a local file.
    DurationJob job{filePath, filePath.isEmpty() ? URL() : QUrl(), uniqueID, userSettings()->value(QStringLiteral("Editing Steps")).array(), sharedRecord()};
    PMCrawlQueue::async([job] {
        const qint64 seconds = measureDuration(job);
        // The result goes back to the main thread, where records may be changed.
        platform::dispatchAsyncMain([job, seconds] { applyMeasuredDuration(job, seconds); });
    });
    return -1;
}

namespace {

// The measures handed over while the launch holds them (see PMHoldBackgroundMeasures).
struct HeldMeasures {
    std::mutex mutex;
    bool holding = false;
    // Kept in the order they came in, which is also the order of their release.
    std::vector<std::function<void()>> starts;
};

HeldMeasures& heldMeasures()
{
    static HeldMeasures* held = new HeldMeasures;
    return *held;
}

// Starts the measure now, or keeps it for the release when they are held.
void startOrHold(std::function<void()> start)
{
    HeldMeasures& held = heldMeasures();
    {
        std::lock_guard lock(held.mutex);
        if (held.holding) {
            held.starts.push_back(std::move(start));
            return;
        }
    }
    // Called after the lock is released, so a start may take its time or hand over another measure
    // without blocking itself.
    start();
}

} // namespace

// True makes later measures wait; false lets them through and starts the ones that waited.
void PMHoldBackgroundMeasures(bool hold)
{
    HeldMeasures& held = heldMeasures();
    std::vector<std::function<void()>> starts;
    {
        std::lock_guard lock(held.mutex);
        held.holding = hold;
        // The list is swapped out under the lock and run after it. Since holding is already false,
        // a measure that arrives meanwhile starts directly and is not left behind in the list.
        if (!hold)
            starts.swap(held.starts);
    }
    for (std::function<void()>& start : starts)
        start();
}

namespace {

// Queues the measures of records already marked as queued, in batches on the crawl queue.
void queueDurationJobs(const std::vector<std::shared_ptr<PMMovieRepresentationPrototype>>& records, std::size_t begin, std::size_t end,
                       const std::function<void()>& changed)
{
    constexpr std::size_t kBatch = 32;
    std::vector<DurationJob> jobs;
    {
        InFlight& inFlight = durationsInFlight();
        std::lock_guard lock(inFlight.mutex);
        for (std::size_t i = begin; i < end; ++i) {
            const std::shared_ptr<PMMovieRepresentationPrototype>& movie = records[i];
            const QString path = movie->path();
            const QUrl url = path.isEmpty() ? movie->URL() : QUrl();
            const QString id = movie->uniqueLibraryID();
            // Either there is nothing to open, or the same ID is already being measured, by
            // durationIfCached() or for an earlier record in this list. The queued mark is taken
            // back so that a later sum may ask again.
            if ((path.isEmpty() && url.isEmpty()) || inFlight.ids.contains(id)) {
                PMMovieRepresentationOriginal& o = movie->original();
                std::lock_guard recordLock(o.m_mutex);
                o.m_durationQueued = false;
                continue;
            }
            inFlight.ids.insert(id);
            jobs.push_back(DurationJob{path, url, id, movie->userSettings()->value(QStringLiteral("Editing Steps")).array(), movie});
        }
    }
    // Cuts the jobs into batches of 32: 70 jobs make batches of 32, 32 and 6.
    for (std::size_t start = 0; start < jobs.size(); start += kBatch) {
        // Shared, so that the block on the queue and the one on the main thread use the same jobs
        // without copying them.
        auto batch = std::make_shared<std::vector<DurationJob>>(jobs.begin() + qsizetype(start),
                                                                jobs.begin() + qsizetype(std::min(jobs.size(), start + kBatch)));
        PMCrawlQueue::asyncBehindTheWindow([batch, changed] {
            auto seconds = std::make_shared<std::vector<qint64>>();
            seconds->reserve(batch->size());
            for (const DurationJob& job : *batch)
                seconds->push_back(measureDuration(job));
            // One turn of the main thread stores a whole batch, so 32 results do not cost 32
            // turns.
            platform::dispatchAsyncMain([batch, seconds, changed] {
                bool any = false;
                for (std::size_t i = 0; i < batch->size(); ++i) {
                    const DurationJob& job = (*batch)[i];
                    {
                        PMMovieRepresentationOriginal& o = job.record->original();
                        std::lock_guard lock(o.m_mutex);
                        o.m_durationQueued = false;
                    }
                    // The call stands on the left of ||. The other way round, the first change
                    // would keep the remaining results of the batch from being stored.
                    any = applyMeasuredDuration(job, (*seconds)[i]) || any;
                }
                // Told at most once per batch, and not at all when no duration changed.
                if (any && changed)
                    changed();
            });
        });
    }
}

// The jobs of a large library are made a slice per turn of the main thread.
constexpr std::size_t kDurationJobsPerTurn = 2048;

} // namespace

void PMMeasureMovieDurationsInBackground(const std::vector<PMMovieRepresentationPrototype*>& movies, std::function<void()> changed)
{
    if (!PMRecordGettersMayChangeRecords())
        return;
    // Measured on the crawl queue in small batches, not one job per movie, so that a sum
    // over a whole library costs the main thread little more than reading the records;
    // the batches are dropped with the rest of the queue when the program ends. Each
    // record is marked queued here, so that a sum made again before its job is made
    // (a library's jobs are made over several turns) asks for nothing more.
    auto records = std::make_shared<std::vector<std::shared_ptr<PMMovieRepresentationPrototype>>>();
    for (PMMovieRepresentationPrototype* movie : movies) {
        // Empty pointers and online items are passed over. A stored duration is not looked at,
        // here or in queueDurationJobs(), so a movie that already has one is measured again.
        if (!movie || movie->isOnlineItem())
            continue;
        PMMovieRepresentationOriginal& o = movie->original();
        {
            std::lock_guard recordLock(o.m_mutex);
            // Test and mark happen under one lock, so a record is handed over once until its batch
            // is done. One that could not be measured is left alone.
            if (o.m_durationUnmeasurable || o.m_durationQueued)
                continue;
            o.m_durationQueued = true;
        }
        records->push_back(movie->sharedRecord());
    }
    if (records->empty())
        return;
    startOrHold([records, changed = std::move(changed)] {
        // 5000 records are taken in turns of 2048, 2048 and 904, which leaves the main thread free
        // for other work in between.
        platform::dispatchSlicesOnMain(records->size(), kDurationJobsPerTurn, [records, changed](std::size_t begin, std::size_t end) {
            queueDurationJobs(*records, begin, end, changed);
        });
    });
}

// ---- Sizes

std::uint64_t PMMovieRepresentationPrototype::movieFileSize()
{
    // Reads the size from the disk on the calling thread and caches it. For a missing or
    // unreadable file it answers the "Size" stored earlier.
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_movieFileSize)
            return *o.m_movieFileSize;
    }
    if (!isMissing()) {
        if (const std::optional<std::uint64_t> size = totalFileSizeAtPath(path())) {
            if (PMRecordGettersMayChangeRecords())
                setNumberWithInteger(*userSettings(), (long long)*size, QStringLiteral("Size"));
            {
                std::lock_guard lock(o.m_mutex);
                o.m_movieFileSize = *size;
            }
            // Called with the record's lock released, so whatever reacts to the change can read
            // the record.
            PMMovieMeasuresDidChange();
            return *size;
        }
    }
    // This answer is not cached, so a file that can be read later is still measured. A negative
    // stored number counts as 0.
    return std::uint64_t(std::max<long long>(0, longLongValueOfObjectForKey(userSettings(), QStringLiteral("Size"))));
}

// For callers that must not wait for the disk. *known is true only for a size measured since the
// program started; a stored size is answered with false, as the file may have changed since.
std::uint64_t PMMovieRepresentationPrototype::movieFileSizeWithoutDisk(bool* known)
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_movieFileSize) {
            if (known)
                *known = true;
            return *o.m_movieFileSize;
        }
    }
    if (known)
        *known = false;
    return std::uint64_t(std::max<long long>(0, longLongValueOfObjectForKey(userSettings(), QStringLiteral("Size"))));
}

bool PMClaimFileSizeMeasure(PMMovieRepresentationPrototype& movie, std::vector<PMFileSizeClaim>& claims)
{
    if (movie.isOnlineItem())
        return false;
    // A record waits on the queue once however often it is asked for: the status line asks
    // for every shown movie whose size is not known yet, on every refresh. The mark is the
    // record's own, so that the threads of a large sum claim their slices side by side and
    // the main thread makes no list of a hundred thousand records for the queue.
    PMMovieRepresentationOriginal& original = movie.original();
    {
        std::lock_guard lock(original.m_mutex);
        // A record that is already measured, missing or waiting makes no claim. The mark is set
        // under the same lock, so of two threads that ask at once only one gets it.
        if (original.m_movieFileSize || original.m_isMissing || original.m_sizeQueued)
            return false;
        original.m_sizeQueued = true;
    }
    // The path is copied now, so the measuring queue need not touch the record.
    claims.push_back(PMFileSizeClaim{original.sharedOriginal(), movie.path()});
    return true;
}

// Measures the claimed files one after another and stores the sizes on the main thread. Every
// claim whose record still exists has its queued mark cleared, whether or not the size could be
// read.
void PMRefreshMovieFileSizesInBackground(std::vector<PMFileSizeClaim> claims, std::function<void()> changed)
{
    // One measuring queue, in order.
    static platform::SerialQueue* queue = new platform::SerialQueue(QStringLiteral("file sizes"), platform::QueuePriority::Background);
    // The answers reach the main thread a slice at a time, each a short turn of its own.
    constexpr std::size_t kAnswersPerTurn = 2048;
    if (claims.empty())
        return;
    // The claims are shared between the measuring block and the blocks sent to the main thread,
    // which find their part by start and stop.
    auto jobs = std::make_shared<std::vector<PMFileSizeClaim>>(std::move(claims));
    auto measure = [jobs, changed = std::move(changed)] {
        for (std::size_t start = 0; start < jobs->size(); start += kAnswersPerTurn) {
            const std::size_t stop = std::min(jobs->size(), start + kAnswersPerTurn);
            auto sizes = std::make_shared<std::vector<std::optional<std::uint64_t>>>();
            sizes->reserve(stop - start);
            for (std::size_t i = start; i < stop; ++i)
                sizes->push_back(totalFileSizeAtPath((*jobs)[i].path));
            platform::dispatchAsyncMain([jobs, sizes, start, stop, changed] {
                bool any = false;
                for (std::size_t i = start; i < stop; ++i) {
                    // The claim does not keep its record alive. One released in the meantime is
                    // skipped.
                    const std::shared_ptr<PMMovieRepresentationOriginal> record = (*jobs)[i].record.lock();
                    if (!record)
                        continue;
                    // The sizes are numbered from 0 within the slice and the claims through the
                    // whole list: in the second slice, claim 2048 belongs to size 0.
                    const std::optional<std::uint64_t>& measured = (*sizes)[i - start];
                    if (!measured) {
                        // Asked for again by the next sum that meets it.
                        std::lock_guard lock(record->m_mutex);
                        record->m_sizeQueued = false;
                        continue;
                    }
                    bool known = false;
                    // Must be read before the new size is stored, as it would otherwise answer
                    // that one.
                    const std::uint64_t before = record->movieFileSizeWithoutDisk(&known);
                    {
                        std::lock_guard lock(record->m_mutex);
                        record->m_movieFileSize = *measured;
                        record->m_sizeQueued = false;
                    }
                    // A first measure counts as a change even when it confirms the stored size,
                    // because the size goes from unknown to known.
                    if (!known || before != *measured)
                        PMMovieMeasuresDidChange();
                    if (before != *measured) {
                        // The settings are written only when the number differs, so confirming the
                        // sizes of a library changes none of its records.
                        setNumberWithInteger(*record->userSettings(), (long long)*measured, QStringLiteral("Size"));
                        any = true;
                    }
                }
                if (any && changed)
                    changed();
            });
        }
    };
    startOrHold([measure = std::move(measure)] { queue->async(measure); });
}

QString PMMovieRepresentationPrototype::movieFileSizeDescriptionIncludingEditedSize(bool)
{
    const std::uint64_t size = movieFileSize();
    // A size of 0 gives an empty text and not a description of zero bytes.
    return size >= 1 ? fileSizeDescriptionWithBytesCount(size) : QString();
}

// The stored "Asset Size" means two things. For a movie it is the raw size, and rotation, visible
// area and aspect ratio are applied at every call. For a still image it is the finished size with
// all of these already in it.
QSizeF PMMovieRepresentationPrototype::assetSizeIfCached(bool onlyIfCached)
{
    platform::DictionaryPtr settings = userSettings();
    QSizeF size;
    const bool still = isConsideredStillImage();
    const Value stored = settings->value(QStringLiteral("Asset Size"));
    if (stored.isString() && parseSize(stored.string(), &size)) {
        // Already finished: going on would turn and crop the picture a second time.
        if (still)
            return size;
    } else {
        const QString p = path();
        if (onlyIfCached || isMissing() || p.isEmpty())
            return {};
        // The pixel size of a picture or of the first visual track of a movie.
        if (still) {
            if (platform::checkRegularFile(p))
                size = QImageReader(p).size();
        } else if (PMAssetPtr asset = platform::media::Asset::assetWithURL(URL())) {
            size = PMAssetNaturalSize(asset);
        }
        // A side below 1 pixel means the size could not be read. Nothing is stored, so a later
        // call tries again.
        if (size.width() < 1 || size.height() < 1)
            return {};
        // Stored before the adjustments below, so that a movie's rotation or crop can change
        // without opening the file again.
        if (!still && PMRecordGettersMayChangeRecords())
            settings->setValue(QStringLiteral("Asset Size"), sizeText(size));
    }
    // True for 90 and 270, and for their negatives thanks to abs(): 1920 by 1080 becomes 1080 by
    // 1920. Other angles leave the size alone.
    if (std::abs(angle() % 180) == 90)
        size.transpose();
    if (const platform::DictionaryPtr area = settings->value(QStringLiteral("Visible Area")).dictionary()) {
        // The area's "w" and "h" are fractions of the turned picture: a "w" of 0.5 halves the
        // width.
        size.setWidth(size.width() * doubleValueOfObjectForKey(area, QStringLiteral("w")));
        size.setHeight(size.height() * doubleValueOfObjectForKey(area, QStringLiteral("h")));
    }
    // The ratio is height divided by width, and the width is kept: 1600 wide with 0.5625 gives a
    // height of 900.
    if (settings->value(QStringLiteral("Aspect Ratio")).hasNumericValue())
        size.setHeight(size.width() * doubleValueOfObjectForKey(settings, QStringLiteral("Aspect Ratio")));
    // For a still image the finished size is stored, as the early return above expects.
    if (still && PMRecordGettersMayChangeRecords())
        settings->setValue(QStringLiteral("Asset Size"), sizeText(size));
    return size;
}

QString PMMovieRepresentationPrototype::assetSizeDescription()
{
    const QSizeF size = assetSizeIfCached(false);
    if (size.width() < 1 || size.height() < 1)
        return {};
    return platform::format("%@\u2006×\u2006%@", stringWithDouble(size.width(), 0, false), stringWithDouble(size.height(), 0, false));
}

int PMMovieRepresentationPrototype::angle()
{
    return int(integerValueOfObjectForKey(userSettings(), QStringLiteral("Angle")));
}

// Decides by the extension, but a known duration above 0 overrules it: such a file plays and is no
// picture. A duration that is unknown (-1) leaves the decision to the extension.
bool PMMovieRepresentationPrototype::isConsideredStillImage()
{
    const QString extension = filenameExtension().toLower();
    if (extension.isEmpty())
        return false;
    if (isAnimatedImagePathExtension(extension)) {
        // Converted animations play as movies. Until its duration is known the file counts
        // as the picture its name says: the measuring decodes every frame, so it runs in
        // the background (started here) and never on the asker's thread.
        if (PMCachedSettings::convertAnimatedImagesToMovies && durationIfCached(false) >= 1)
            return false;
    } else if (durationIfCached(true) > 0) {
        return false;
    }
    return isImageFilenameExtension(extension);
}

void PMMovieRepresentationPrototype::rotateByAngle(int degrees)
{
    const int current = angle();
    // A turn by a quarter from a crooked angle goes to the nearest right angle in that direction,
    // not a full 90 degrees on.
    const bool snap = degrees % 90 == 0 && current % 90 != 0;
    // From 30, turning by 90 gives 120, cut down to 90. From 30, turning by -90 gives 0: the added
    // 90 makes up for the cut below, which rounds down.
    long long t = (long long)current + degrees + (snap && degrees < 0 ? 90 : 0);
    // Adds as many full turns as needed to get to 0 or above, because % keeps the sign of a
    // negative number: -90 needs one and becomes 270.
    if (t < 0)
        t += ((-t + 359) / 360) * 360;
    if (snap)
        t -= t % 90;
    t %= 360;
    platform::DictionaryPtr settings = userSettings();
    // No rotation is stored as a missing key, which angle() reads as 0.
    if (t == 0)
        settings->remove(QStringLiteral("Angle"));
    else
        setNumberWithInteger(*settings, t, QStringLiteral("Angle"));
    // The crop and the aspect ratio were set for the old orientation and do not fit the turned
    // picture.
    settings->remove(QStringLiteral("Visible Area"));
    settings->remove(QStringLiteral("Aspect Ratio"));
    // Only a movie object that already exists is told; none is made for this. Width and height
    // change places at 90 and 270.
    if (const std::shared_ptr<class PMMovie>& movie = original().rareOrEmpty().movie)
        movie->setRotatesNaturalSize(t % 180 == 90);
    // A still image's pictures show the file turned: they are made again.
    if (isConsideredStillImage()) {
        setPosterImage(nullptr);
        uncacheCoverImageAndPosterImage();
    }
}

bool PMMovieRepresentationPrototype::isFlippedHorizontally()
{
    return boolValueOfObjectForKey(userSettings(), QStringLiteral("Flip Horizontally"));
}

void PMMovieRepresentationPrototype::setFlippedHorizontally(bool flipped)
{
    if (flipped == isFlippedHorizontally())
        return;
    platform::DictionaryPtr settings = userSettings();
    setNumberWithBool(*settings, flipped, QStringLiteral("Flip Horizontally"));
    if (const platform::DictionaryPtr area = settings->value(QStringLiteral("Visible Area")).dictionary()) {
        // A copy is changed and then stored, so the dictionary that others may hold keeps its
        // values.
        platform::DictionaryPtr mirrored = deeplyMutableCopy(area);
        // Mirrors the crop with the picture: the space to its right becomes the space to its left.
        // With x 0.1 and w 0.5 the new x is 0.4.
        setNumberWithDouble(*mirrored, 1.0 - doubleValueOfObjectForKey(area, QStringLiteral("x")) - doubleValueOfObjectForKey(area, QStringLiteral("w")),
                            QStringLiteral("x"));
        settings->setValue(QStringLiteral("Visible Area"), mirrored);
    }
    if (isConsideredStillImage()) {
        setPosterImage(nullptr);
        uncacheCoverImageAndPosterImage();
    }
}

// ---- Series

QString PMMovieRepresentationPrototype::indexedSeriesID()
{
    // Read in place: every library update asks each movie.
    const Value* v = original().m_userSettings->find(QStringLiteral("Series"));
    // An absent value and one that is not a string both answer an empty text, which stands for no
    // series.
    return v && v->isString() ? v->string() : QString();
}

// Cuts after the first colon and keeps it: "show:3" gives "show:". With the colon in place,
// "show:" is no prefix of "show2:1". Without a colon the answer is empty.
QString PMMovieRepresentationPrototype::seriesIDPrefix()
{
    const QString series = indexedSeriesID();
    const qsizetype colon = series.indexOf(u':');
    return colon < 0 ? QString() : series.left(colon + 1);
}

void PMMovieRepresentationPrototype::setSeriesID(const QString& seriesID, std::uint64_t index)
{
    // Only a null string removes the series. An empty but not null string would be stored, as ":"
    // and the index.
    if (seriesID.isNull())
        userSettings()->remove(QStringLiteral("Series"));
    else
        userSettings()->setValue(QStringLiteral("Series"), platform::format("%@:%lu", seriesID, (unsigned long)index));
    // The sort name, the subdivision tags and the series-wide dates all depend on the series and
    // are worked out again.
    invalidateSeriesSortName();
    invalidateCachedSubdivisionTags();
    invalidateFuzzyDates();
}

// ---- Playback position

void PMMovieRepresentationPrototype::savePlaybackPosition(double currentTime, qint64 d)
{
    // Without a known duration nothing can be said about the position: keep what is stored.
    if (d <= 0)
        return;
    platform::DictionaryPtr settings = userSettings();
    const qint64 r = PMRoundedSeconds(currentTime);
    // Worth keeping only from the first second to shortly before the end: for 100 seconds, 1 to 97
    // are stored. Outside that range the movie counts as not started or finished, and an older
    // position is removed.
    if (r >= 1 && r < d - 2) {
        setNumberWithDouble(*settings, currentTime, kPosition);
        setDate(*settings, Date::now(), kPositionTimestamp);
    } else {
        settings->remove(kPosition);
        settings->remove(kPositionTimestamp);
    }
}

// Answers where to start playing, or 0 for the beginning. A stored position must lie inside the
// movie, the movie must be long enough, and the position must not be too old. A jump asked for by
// goToTimestamp() skips these tests.
double PMMovieRepresentationPrototype::restorePlaybackPosition(qint64 d)
{
    platform::DictionaryPtr settings = userSettings();
    const double p = doubleValueOfObjectForKey(settings, kPosition);
    if (boolValueOfObjectForKey(settings, kResumeOnce)) {
        // Removed on use, so the next start goes by the ordinary rules again.
        settings->remove(kResumeOnce);
        return p;
    }
    const qint64 r = PMRoundedSeconds(p);
    // The same range as in savePlaybackPosition(), checked again because the duration passed in
    // may differ from the one at saving.
    if (!(r >= 1 && r < d - 2))
        return 0;
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (double(d) < defaults.doubleForKey(prefs::keys::ResumeDurationThreshold))
        return 0;
    const Value limitValue = defaults.objectForKey(prefs::keys::ResumeTimestampLimit);
    // Without a preference the limit is 172800 seconds, which is 48 hours.
    const double limit = limitValue.hasNumericValue() ? limitValue.toDouble() : 172800.0;
    // A limit below 1 switches the age test off, so a position of any age is resumed.
    if (limit >= 1) {
        const std::optional<Date> saved = dateForKey(*settings, kPositionTimestamp);
        // A position without a timestamp has no known age and counts as too old.
        if (!saved || Date::now().secondsSince1970 - saved->secondsSince1970 >= limit)
            return 0;
    }
    return p;
}

// Does not move a player itself. It leaves the position and the resume-once flag in the settings,
// where restorePlaybackPosition() picks them up; both must be written before the movie is chosen
// below.
void PMMovieRepresentationPrototype::goToTimestamp(double seconds, bool startPlaying)
{
    platform::DictionaryPtr settings = userSettings();
    setNumberWithDouble(*settings, seconds, kPosition);
    setNumberWithBool(*settings, true, kResumeOnce);
    if (auto& choose = PMMovieRepresentationServices::shared().chooseMovieRepresentation)
        choose(*this, startPlaying);
}
