// A record's tags: its own, typed by the user, merged with those imported from the file
// (embedded metadata, file tags and comment) and from external media libraries; the
// background read of embedded metadata and the caches derived from the merged tags.
#include "library/model/PMMovieRepresentation.h"

#include <QtCore/QCoreApplication>

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerMarks.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/PMCSVParser.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "library/model/PMSortLibraryItems.h"
#include "library/model/PMTagType.h"
#include "platform/ExtendedAttributes.h"
#include "platform/PropertyList.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/Asset.h"
#include "platform/ThreadCache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <mutex>
#include <limits>
#include <cmath>

using platform::Value;

namespace {

const QString kTags = QStringLiteral("Tags");
const QString kImported = QStringLiteral("Tags: Imported");
const QString kTimestamp = QStringLiteral("com.tolvane.meta/timestamp");
const QString kFileTags = QStringLiteral("com.tolvane.meta/tags");
const QString kNotes = QStringLiteral("com.tolvane.meta/notes");
const QString kITunMOVI = QStringLiteral("itlk/com.apple.iTunes.iTunMOVI");
// The localized name of the tag that shows a series in subdivisions.
const QString kSequence = QStringLiteral("Sequence");
// A metadata text longer than this is cut: files are outside input.
constexpr qsizetype kMaximumMetadataTextLength = 64 * 1024;
constexpr qsizetype kMaximumITunMOVILength = 1024 * 1024;

// The records whose files are being read, by address (each read holds its record alive).
// A library's first check puts every record here at once: entries of 8 bytes, not the 24 of
// an ID's text. And a record is one read, not an ID: the records of a library read again
// while the first check runs have the same IDs and are read too.
struct InFlight {
    std::mutex mutex;
    QSet<const PMMovieRepresentationOriginal*> records;
};
InFlight& readsInFlight()
{
    static InFlight* set = new InFlight;
    return *set;
}

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

QString stringOf(const Value& v)
{
    return v.isString() ? v.string() : QString();
}

QString entryValue(const platform::DictionaryPtr& tags, const QString& key)
{
    const platform::DictionaryPtr entry = tags ? tags->value(key).dictionary() : nullptr;
    return entry ? stringOf(entry->value(QStringLiteral("Value"))) : QString();
}

QString csvLine(const QStringList& fields)
{
    return PMCSVStringWithFields(fields, PMCSVDefaultFieldSeparator(), true);
}

bool sortStringLessThan(const QString& a, const QString& b)
{
    return PMCompareNamesBySortString(a, b) < 0;
}

// One imported entry: numbers written without fractions (years as integers), below 1
// dropped when only positive numbers are wanted.
void addImportedEntry(const Value& value, platform::Dictionary& target, const QString& tag)
{
    QString text;
    if (value.isNull())
        return;
    if (value.isNumber()) {
        const double number = value.toDouble();
        if (number < 1 && defaults().boolForKey(prefs::keys::ImportMetadataPositiveNumbersOnly))
            return;
        if (tag == QStringLiteral("Year"))
            text = QString::number((long long)number);
        else
            text = stringWithNumber(value, 0, false);
    } else if (value.isString()) {
        text = value.string();
    } else {
        return;
    }
    target.setValue(tag.toLower(), platform::Dictionary::make({{QStringLiteral("Tag"), tag}, {QStringLiteral("Value"), text}}));
}

qint64 referenceTimestamp(const platform::Date& date)
{
    return qint64(std::llround(date.secondsSinceReferenceDate()));
}

// The raw dictionary of a file: timestamp, file tags and comment, then every metadata
// item of the movie file.
platform::DictionaryPtr readRawMetadata(const QUrl& url, qint64 timestamp, const QString& fileTags, const QString& notes)
{
    auto raw = platform::Dictionary::make();
    raw->setValue(kTimestamp, Value((long long)timestamp));
    if (!fileTags.isEmpty())
        raw->setValue(kFileTags, fileTags);
    if (!notes.isEmpty())
        raw->setValue(kNotes, notes);
    const platform::media::AssetPtr asset = platform::media::Asset::assetWithURL(url);
    if (!asset)
        return raw;
    for (const platform::media::MetadataItem& item : asset->metadata()) {
        if (item.identifier.isEmpty())
            continue;
        if (item.identifier == kITunMOVI) {
            if (item.stringValue.size() > kMaximumITunMOVILength)
                continue;
            QString error;
            const Value parsed = platform::readXMLPropertyList(item.stringValue.toUtf8(), &error);
            if (parsed.isDictionary())
                raw->setValue(kITunMOVI, parsed);
            continue;
        }
        if (item.numberValue && std::isfinite(*item.numberValue)) {
            // Whole numbers are kept as integers where one can hold them; a larger one
            // (a file can claim anything) stays a real number.
            const double number = *item.numberValue;
            const bool integral = number == std::floor(number) && number >= -0x1p63 && number < 0x1p63;
            raw->setValue(item.identifier, integral ? Value((long long)number) : Value(number));
        } else {
            raw->setValue(item.identifier, item.stringValue.left(kMaximumMetadataTextLength));
        }
    }
    return raw;
}

} // namespace

bool PMIsMetadataReadInFlight(const PMMovieRepresentationOriginal& record)
{
    std::lock_guard lock(readsInFlight().mutex);
    return readsInFlight().records.contains(&record);
}

// ---- Editing

void PMMovieRepresentationPrototype::setTags(const platform::DictionaryPtr& tags)
{
    auto kept = platform::Dictionary::make();
    if (tags && !tags->isEmpty()) {
        const platform::DictionaryPtr imported = importedTags();
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            const platform::DictionaryPtr entry = it.value().dictionary();
            if (!entry)
                continue;
            const QString value = stringOf(entry->value(QStringLiteral("Value")));
            const QString importedValue = entryValue(imported, it.key());
            if ((value.isEmpty() && importedValue.isEmpty()) || value == importedValue)
                continue;
            kept->setValue(it.key(), it.value());
        }
    }
    if (kept->isEmpty())
        userSettings()->remove(kTags);
    else
        userSettings()->setValue(kTags, kept);
    if (PMCachedSettings::determineFuzzyOldestDate)
        invalidateDates();
    invalidateCachedTags();
}

void PMMovieRepresentationPrototype::setValue(const QString& value, const QString& forTag)
{
    const platform::DictionaryPtr own = userSettings()->value(kTags).dictionary();
    platform::DictionaryPtr tags = own ? deeplyMutableCopy(own) : platform::Dictionary::make();
    tags->setValue(forTag.toLower(), platform::Dictionary::make({{QStringLiteral("Tag"), forTag}, {QStringLiteral("Value"), value}}));
    setTags(tags);
}

platform::DictionaryPtr PMMovieRepresentationPrototype::valuesByLowercaseValueForTag(const QString& tag)
{
    auto result = platform::Dictionary::make();
    for (const QString& value : cachedCSVFields(entryValue(cachedTags(), tag.toLower())))
        result->setValue(value.toLower(), value);
    return result;
}

void PMMovieRepresentationPrototype::setValuesByLowercaseValue(const platform::DictionaryPtr& values, const QString& forTag)
{
    QStringList list;
    for (auto it = values->begin(); it != values->end(); ++it)
        list << stringOf(it.value());
    std::sort(list.begin(), list.end(), sortStringLessThan);
    setValue(csvLine(list), forTag);
}

void PMMovieRepresentationPrototype::addValue(const QString& value, const QString& forTag)
{
    if (value.isEmpty())
        return;
    platform::DictionaryPtr values = valuesByLowercaseValueForTag(forTag);
    if (values->contains(value.toLower()))
        return;
    values->setValue(value.toLower(), value);
    setValuesByLowercaseValue(values, forTag);
}

void PMMovieRepresentationPrototype::subtractValue(const QString& value, const QString& forTag)
{
    if (value.isEmpty())
        return;
    platform::DictionaryPtr values = valuesByLowercaseValueForTag(forTag);
    if (!values->contains(value.toLower()))
        return;
    values->remove(value.toLower());
    setValuesByLowercaseValue(values, forTag);
}

void PMMovieRepresentationPrototype::addTagValuesFromMovieRepresentation(PMMovieRepresentationPrototype& other, bool skipNotes)
{
    const platform::DictionaryPtr tags = other.cachedTags();
    for (auto it = tags->begin(); it != tags->end(); ++it) {
        if (skipNotes && it.key() == QStringLiteral("notes"))
            continue;
        const platform::DictionaryPtr entry = it.value().dictionary();
        if (!entry)
            continue;
        const QString tag = stringOf(entry->value(QStringLiteral("Tag")));
        for (const QString& value : cachedCSVFields(stringOf(entry->value(QStringLiteral("Value")))))
            addValue(value, tag);
    }
}

void PMMovieRepresentationPrototype::addTagValuesFromSubdivisionBranch(const platform::ArrayPtr& branches)
{
    if (!branches)
        return;
    for (const Value& v : *branches)
        if (const platform::DictionaryPtr branch = v.dictionary())
            addTagValuesFromSubdivisionBranchDictionary(branch);
}

void PMMovieRepresentationPrototype::addTagValuesFromSubdivisionBranchDictionary(const platform::DictionaryPtr& branch)
{
    for (auto it = branch->begin(); it != branch->end(); ++it) {
        if (it.key() == QStringLiteral("Series ID Prefix")) {
            const QString prefix = stringOf(it.value());
            if (!prefix.isEmpty() && prefix != seriesIDPrefix())
                // Joins at no particular place: the index "not found".
                setSeriesID(prefix.left(prefix.size() - 1), std::uint64_t(std::numeric_limits<long long>::max()));
            continue;
        }
        const platform::DictionaryPtr entry = it.value().dictionary();
        if (!entry)
            continue;
        const QString tag = stringOf(entry->value(QStringLiteral("Tag")));
        const platform::ArrayPtr branchValues = entry->value(QStringLiteral("Values")).array();
        if (tag.isEmpty() || !branchValues)
            continue;
        platform::DictionaryPtr values = valuesByLowercaseValueForTag(tag);
        bool added = false;
        for (const Value& value : *branchValues) {
            const QString text = stringOf(value);
            if (!text.isEmpty() && !values->contains(text.toLower())) {
                values->setValue(text.toLower(), text);
                added = true;
            }
        }
        if (added)
            setValuesByLowercaseValue(values, tag);
    }
}

QString PMMovieRepresentationPrototype::tagValueForListID(const QString& listID)
{
    const QString prefix = QString::fromLatin1(PMAccessoryTagListNamePrefix);
    if (!listID.startsWith(prefix))
        return QStringLiteral("");
    return entryValue(cachedTags(), listID.mid(prefix.size()));
}

// ---- Merging and reading

platform::DictionaryPtr PMMovieRepresentationPrototype::cachedTags()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_cachedTags)
            return o.m_cachedTags;
    }
    const platform::DictionaryPtr imported = importedTags();
    const platform::DictionaryPtr own = userSettings()->value(kTags).dictionary();
    platform::DictionaryPtr merged;
    if (imported) {
        merged = deeplyMutableCopy(imported);
        if (own)
            for (auto it = own->begin(); it != own->end(); ++it) {
                const platform::DictionaryPtr entry = it.value().dictionary();
                if (!entry)
                    continue;
                if (stringOf(entry->value(QStringLiteral("Value"))).isEmpty())
                    merged->remove(it.key());
                else
                    merged->setValue(it.key(), it.value());
            }
    } else if (own) {
        merged = platform::Dictionary::make();
        for (auto it = own->begin(); it != own->end(); ++it)
            if (const platform::DictionaryPtr entry = it.value().dictionary(); entry && !stringOf(entry->value(QStringLiteral("Value"))).isEmpty())
                merged->setValue(it.key(), it.value());
    } else {
        merged = platform::Dictionary::make();
    }
    std::lock_guard lock(o.m_mutex);
    if (!o.m_cachedTags)
        o.m_cachedTags = merged;
    return o.m_cachedTags;
}

platform::DictionaryPtr PMMovieRepresentationPrototype::importedTags()
{
    auto& names = PMMovieRepresentationServices::shared().importTagNames;
    const QStringList tagNames = names ? names() : QStringList();
    if (tagNames.isEmpty())
        return nullptr;
    PMMovieRepresentationOriginal& o = original();
    const platform::DictionaryPtr file = o.fileMetadataTagsWithNames(tagNames);
    const platform::DictionaryPtr external = o.externalMediaTagsWithNames(tagNames);
    // Most files say nothing the tags take: nothing is made for them.
    if (!file && !external)
        return nullptr;
    auto result = platform::Dictionary::make();
    if (file)
        for (auto it = file->begin(); it != file->end(); ++it)
            result->setValue(it.key(), it.value());
    if (external)
        for (auto it = external->begin(); it != external->end(); ++it)
            result->setValue(it.key(), it.value());
    return result->isEmpty() ? nullptr : result;
}

namespace {
int gDeferredFirstMetadataReads = 0; // main thread only
} // namespace

PMDeferredFirstMetadataReads::PMDeferredFirstMetadataReads()
{
    ++gDeferredFirstMetadataReads;
}

PMDeferredFirstMetadataReads::~PMDeferredFirstMetadataReads()
{
    --gDeferredFirstMetadataReads;
}

platform::DictionaryPtr PMMovieRepresentationOriginal::fileMetadataTagsWithNames(const QStringList& names)
{
    if (!defaults().boolForKey(prefs::keys::ImportMetadataInternal)) {
        if (PMRecordGettersMayChangeRecords())
            userSettings()->remove(kImported);
        return nullptr;
    }
    const platform::DictionaryPtr raw = userSettings()->value(kImported).dictionary();
    // The first read is started from the main thread; getters warmed elsewhere start nothing.
    if (PMRecordGettersMayChangeRecords() && gDeferredFirstMetadataReads == 0 && !hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce())
        updateRawCachedFileMetadataTags(raw);
    // A read that found nothing but when it was made (the usual file) gives no tag.
    if (!raw || raw->isEmpty() || (raw->count() == 1 && raw->contains(kTimestamp)))
        return nullptr;
    // A few names, asked of every movie as a library loads: looked for in the list itself
    // (a set made of it each time cost more than the reads).
    auto result = platform::Dictionary::make();
    auto add = [&](const QString& name, const Value& value) {
        if (names.contains(name))
            addImportedEntry(value, *result, name);
    };
    add(QStringLiteral("Tags"), raw->value(kFileTags));
    add(QStringLiteral("Notes"), raw->contains(kNotes) ? raw->value(kNotes) : raw->value(QStringLiteral("itsk/%A9cmt")));
    add(QStringLiteral("Album"), raw->value(QStringLiteral("itsk/%A9alb")));
    add(QStringLiteral("Artist"), raw->value(QStringLiteral("itsk/%A9ART")));
    add(QStringLiteral("Composer"), raw->value(QStringLiteral("itsk/%A9wrt")));
    add(QStringLiteral("Episode"), raw->value(QStringLiteral("itsk/tves")));
    add(QStringLiteral("Episode Identifier"), raw->value(QStringLiteral("itsk/tven")));
    add(QStringLiteral("Genre"), raw->value(QStringLiteral("itsk/%A9gen")));
    add(QStringLiteral("Season"), raw->value(QStringLiteral("itsk/tvsn")));
    add(QStringLiteral("Series"), raw->value(QStringLiteral("itsk/tvsh")));
    add(QStringLiteral("Tempo"), raw->value(QStringLiteral("itsk/tmpo")));
    if (const Value day = raw->value(QStringLiteral("itsk/%A9day")); day.isString())
        add(QStringLiteral("Year"), day.string().section(u'-', 0, 0));
    if (const platform::DictionaryPtr movi = raw->value(kITunMOVI).dictionary()) {
        for (const QString& name : names) {
            const Value v = movi->value(name.toLower());
            QStringList values;
            if (const platform::ArrayPtr array = v.array()) {
                for (const Value& element : *array)
                    if (const platform::DictionaryPtr d = element.dictionary())
                        if (const QString n = stringOf(d->value(QStringLiteral("name"))).trimmed(); !n.isEmpty())
                            values << n;
            } else if (v.isString()) {
                values = PMCSVFieldsFromString(v.string(), PMCSVDefaultFieldSeparator());
            }
            if (values.isEmpty())
                continue;
            if (values.size() >= 2)
                std::sort(values.begin(), values.end(), sortStringLessThan);
            addImportedEntry(csvLine(values), *result, name);
        }
    }
    return result->isEmpty() ? nullptr : result;
}

platform::DictionaryPtr PMMovieRepresentationOriginal::externalMediaTagsWithNames(const QStringList& names)
{
    const platform::DictionaryPtr object = rareOrEmpty().associatedMLMediaObject.dictionary();
    if (!object || !defaults().boolForKey(prefs::keys::ImportMetadataExternal))
        return nullptr;
    auto result = platform::Dictionary::make();
    auto add = [&](const QString& name, const QString& text) {
        if (!text.isEmpty() && names.contains(name))
            addImportedEntry(Value(text), *result, name);
    };
    auto localized = [](const char* text) { return QCoreApplication::translate("PMMovieRepresentation", text); };
    // The music library's items (the only source here): a show's series, season and
    // episode, and the item's kind.
    if (object->contains(QStringLiteral("mediaKind"))) {
        if (const platform::DictionaryPtr video = object->value(QStringLiteral("videoInformation")).dictionary()) {
            add(QStringLiteral("Series"), video->value(QStringLiteral("series")).string());
            if (const long long season = video->value(QStringLiteral("season")).toLongLong(); season >= 1)
                add(QStringLiteral("Season"), QString::number(season));
            if (const long long episode = video->value(QStringLiteral("episodeOrder")).toLongLong(); episode >= 1)
                add(QStringLiteral("Episode"), QString::number(episode));
        }
        switch (object->value(QStringLiteral("mediaKind")).toLongLong()) {
        case 4: add(QStringLiteral("Source"), localized("Podcasts")); break;
        case 7: add(QStringLiteral("Source"), localized("Music")); break;
        case 8: add(QStringLiteral("Source"), localized("TV Shows")); break;
        case 18: add(QStringLiteral("Source"), localized("iTunes U")); break;
        default: add(QStringLiteral("Source"), localized("Movies")); break;
        }
    }
    return result->isEmpty() ? nullptr : result;
}

void PMMovieRepresentationPrototype::updateCachedFileMetadataTags()
{
    original().updateRawCachedFileMetadataTags(userSettings()->value(kImported).dictionary());
}

void PMMovieRepresentationOriginal::updateRawCachedFileMetadataTags(const platform::DictionaryPtr& raw)
{
    std::vector<PMMovieRepresentationOriginal*> one{this};
    std::vector<platform::DictionaryPtr> raws{raw};
    refreshFileMetadataTags(one, &raws);
}

namespace {

// What the refresh of one record's imported metadata needs of it, read on the main
// thread: the worker then touches neither the record nor its settings.
struct MetadataRefresh {
    std::shared_ptr<PMMovieRepresentationOriginal> record;
    QString path;
    bool known = false; // something was imported before: these are what it was read from
    // (for a file read again, once it is chosen: what it says now)
    qint64 timestamp = 0;
    QString fileTags;
    QString notes;
};

// Files whose metadata is read in one job of the crawl queue, their answers handed to
// the main thread together.
constexpr std::size_t kMetadataBatch = 32;

// Whether two reads of a file's metadata say the same, apart from when they were made.
bool sameReadExceptTimestamp(const platform::DictionaryPtr& a, const platform::DictionaryPtr& b)
{
    const auto entries = [](const platform::DictionaryPtr& d) { return d ? d->count() - (d->contains(kTimestamp) ? 1 : 0) : 0; };
    if (entries(a) != entries(b))
        return false;
    if (entries(a) == 0)
        return true;
    for (auto it = a->begin(); it != a->end(); ++it)
        if (it.key() != kTimestamp && (!b->contains(it.key()) || !(b->value(it.key()) == it.value())))
            return false;
    return true;
}

// Looks at the prepared files on a worker and reads those that changed on the crawl queue.
void startMetadataReads(const std::shared_ptr<std::vector<MetadataRefresh>>& refreshes)
{
    if (refreshes->empty())
        return;
    // Read once for the whole run.
    static const bool showProgress = defaults().boolForKey(prefs::keys::ShowProgressForBackgroundChecks);
    auto crawlDelta = [](int delta) {
        if (!showProgress || delta == 0)
            return;
        platform::dispatchAsyncMain([delta] {
            if (auto& update = PMMovieRepresentationServices::shared().updateApplicationIconWithCrawlDelta)
                update(delta);
        });
    };
    auto finish = [](const PMMovieRepresentationOriginal* record) {
        std::lock_guard lock(readsInFlight().mutex);
        readsInFlight().records.remove(record);
    };
    PMCrawlQueue::beginBackgroundWork();
    // The counted work ends when the job has run, or when it is dropped unrun (at quit).
    const std::shared_ptr<void> end(nullptr, [](void*) { PMCrawlQueue::endBackgroundWork(); });
    // One job looks at every file (in the background pool); only the files that changed
    // since their metadata was read are read again, on the crawl queue.
    platform::dispatchAsyncGlobal([refreshes, end, crawlDelta, finish] {
        (void)end;
        // The refreshes of the files to read again, which take what their files say now in
        // place of what was read before: a library's first check reads nearly every file,
        // and a list of its own would hold a copy of each while the reads go on.
        auto reads = std::make_shared<std::vector<MetadataRefresh*>>();
        for (MetadataRefresh& refresh : *refreshes) {
            {
                std::lock_guard lock(readsInFlight().mutex);
                if (readsInFlight().records.contains(refresh.record.get()))
                    continue;
                readsInFlight().records.insert(refresh.record.get());
            }
            const std::optional<platform::Date> modified = modificationDateFromPath(refresh.path);
            if (!modified) {
                finish(refresh.record.get());
                continue;
            }
            const qint64 timestamp = referenceTimestamp(*modified);
            QString fileTags = csvLine(platform::fileTags(refresh.path));
            QString notes = spotlightComment(refresh.path).value_or(QString()).trimmed();
            if (refresh.known && refresh.timestamp >= timestamp && refresh.fileTags == fileTags && refresh.notes == notes) {
                finish(refresh.record.get());
                continue;
            }
            refresh.timestamp = timestamp;
            refresh.fileTags = std::move(fileTags);
            refresh.notes = std::move(notes);
            reads->push_back(&refresh);
        }
        crawlDelta(int(reads->size()));
        for (std::size_t start = 0; start < reads->size(); start += kMetadataBatch) {
            const std::size_t stop = std::min(reads->size(), start + kMetadataBatch);
            // `reads` points into `refreshes`: both live until the last batch is applied.
            PMCrawlQueue::asyncBehindTheWindow([refreshes, reads, start, stop, crawlDelta, finish] {
                auto fresh = std::make_shared<std::vector<platform::DictionaryPtr>>();
                fresh->reserve(stop - start);
                for (std::size_t i = start; i < stop; ++i) {
                    const MetadataRefresh& read = *(*reads)[i];
                    fresh->push_back(readRawMetadata(QUrl::fromLocalFile(read.path), read.timestamp, read.fileTags, read.notes));
                }
                platform::dispatchAsyncMain([refreshes, reads, start, stop, fresh, crawlDelta, finish] {
                    bool any = false;
                    for (std::size_t i = start; i < stop; ++i) {
                        const MetadataRefresh& refresh = *(*reads)[i];
                        // A file renamed or moved meanwhile keeps what it had.
                        if (refresh.record->path() == refresh.path) {
                            const platform::DictionaryPtr& read = (*fresh)[i - start];
                            const bool changed = !sameReadExceptTimestamp(refresh.record->userSettings()->value(kImported).dictionary(), read);
                            refresh.record->userSettings()->setValue(kImported, read);
                            // Most files say what they said before (the first reads of a
                            // library find nothing in most): what was made from the
                            // metadata (tags, search texts, names) stays good then.
                            if (changed) {
                                refresh.record->invalidateCachedTags();
                                any = true;
                            }
                        }
                        finish(refresh.record.get());
                    }
                    crawlDelta(-int(stop - start));
                    if (any)
                        if (auto& update = PMMovieRepresentationServices::shared().updateLibraryAfterDelay)
                            update(1.0);
                });
            });
        }
    }, platform::QueuePriority::Background);
}

// A library's worth of records is prepared on the main thread a slice per turn, so that
// an activation with 100,000 movies never holds the window for the whole list.
constexpr std::size_t kPreparedPerTurn = 2048;
bool gPreparingAllRecords = false; // main thread only

} // namespace

void PMMovieRepresentationOriginal::refreshFileMetadataTags(const std::vector<PMMovieRepresentationOriginal*>& records,
                                                            const std::vector<platform::DictionaryPtr>* raws)
{
    const auto prepare = [](PMMovieRepresentationOriginal& record, const platform::DictionaryPtr* given, std::vector<MetadataRefresh>& out) {
        {
            std::lock_guard lock(record.m_mutex);
            record.m_hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce = true;
        }
        const QString filePath = record.path();
        if (filePath.isEmpty() || record.isMissing())
            return;
        const platform::DictionaryPtr raw = given ? *given : record.userSettings()->value(kImported).dictionary();
        MetadataRefresh& refresh = out.emplace_back();
        refresh.record = record.sharedOriginal();
        refresh.path = filePath;
        // (A record read is given an ID if it has none yet, as ever: what is read is kept in
        // its settings, which are saved with it.)
        (void)record.uniqueLibraryID();
        if (raw) {
            refresh.known = true;
            refresh.timestamp = longLongValueOfObjectForKey(raw.get(), kTimestamp);
            refresh.fileTags = stringOf(raw->value(kFileTags));
            refresh.notes = stringOf(raw->value(kNotes));
        }
    };
    if (raws || records.size() <= kPreparedPerTurn) {
        auto refreshes = std::make_shared<std::vector<MetadataRefresh>>();
        refreshes->reserve(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            prepare(*records[i], raws ? &(*raws)[i] : nullptr, *refreshes);
        startMetadataReads(refreshes);
        return;
    }
    // The whole library is being prepared already (an activation soon after another, say):
    // that one looks at every file too.
    if (gPreparingAllRecords)
        return;
    gPreparingAllRecords = true;
    auto held = std::make_shared<std::vector<std::shared_ptr<PMMovieRepresentationOriginal>>>();
    held->reserve(records.size());
    for (PMMovieRepresentationOriginal* record : records) {
        // A getter asking for the tags meanwhile starts no read of its own.
        {
            std::lock_guard lock(record->m_mutex);
            record->m_hasAttemptedToCacheRawFileMetadataTagsAtLeastOnce = true;
        }
        held->push_back(record->sharedOriginal());
    }
    auto refreshes = std::make_shared<std::vector<MetadataRefresh>>();
    refreshes->reserve(records.size());
    platform::dispatchSlicesOnMain(
        held->size(), kPreparedPerTurn,
        [held, refreshes, prepare](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i)
                prepare(*(*held)[i], nullptr, *refreshes);
        },
        [refreshes] {
            gPreparingAllRecords = false;
            startMetadataReads(refreshes);
        });
}

namespace {

// The lowercase form of a tag's value, one text for all the records that have that value
// (a library's genres and years recur in thousands of records, and a smart group keeps the
// form for each). Texts that change in nothing are the value itself already; long ones
// (notes) rarely recur and are not kept.
QString sharedLowercase(const QString& value)
{
    constexpr qsizetype kKept = 512;
    constexpr qsizetype kLongest = 64;
    if (value.size() > kLongest)
        return value.toLower();
    static platform::ThreadCache<QHash<QString, QString>> keptByThread;
    QHash<QString, QString>& kept = keptByThread.get();
    if (const auto it = kept.constFind(value); it != kept.cend())
        return it.value();
    QString lowered = value.toLower();
    if (lowered.constData() == value.constData())
        return lowered;
    if (kept.size() >= kKept)
        kept.clear();
    return kept.insert(value, std::move(lowered)).value();
}

} // namespace

QString PMMovieRepresentationPrototype::cachedLowercaseValueForLowercaseTag(const QString& tag)
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (const QString* cached = o.m_cachedLowercaseTagValues.find(tag))
            return *cached;
    }
    const platform::DictionaryPtr tags = cachedTags();
    QString value;
    if (tag == QStringLiteral("?")) {
        // Any tag: the first entry in a stable order.
        const QStringList keys = tags->sortedKeys();
        if (!keys.isEmpty())
            value = sharedLowercase(entryValue(tags, keys.first()));
    } else {
        value = sharedLowercase(entryValue(tags, tag));
    }
    std::lock_guard lock(o.m_mutex);
    o.m_cachedLowercaseTagValues.insert(tag, value);
    return value;
}

QStringList PMMovieRepresentationPrototype::cachedLowercaseValuesForLowercaseTag(const QString& tag)
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (const QStringList* cached = o.m_cachedSeparateLowercaseTagValues.find(tag))
            return *cached;
    }
    const QString value = cachedLowercaseValueForLowercaseTag(tag);
    QStringList values;
    if (tag == QStringLiteral("notes")) {
        if (!value.isEmpty())
            values << value;
    } else {
        values = PMCSVFieldsFromString(value, PMCSVDefaultFieldSeparator());
    }
    std::lock_guard lock(o.m_mutex);
    o.m_cachedSeparateLowercaseTagValues.insert(tag, values);
    return values;
}

namespace {

// The lower-case forms of the values lowered last on this thread, by the storage of the
// value. The values of a library's records come from the cache of CSV fields, so that
// "Drama" lowered for the thousandth record gives the text made for the first: no new
// text per record, and the tag slots know that text by its storage. An entry holds its
// value, so no other text can come to use that storage meanwhile.
struct RecentLowercase {
    struct Entry {
        QString value;
        QString lowercase;
    };
    static constexpr size_t kSize = 256;
    Entry entries[kSize];

    QString lowercaseOf(const QString& value)
    {
        const auto address = reinterpret_cast<quintptr>(value.constData());
        Entry& entry = entries[((address >> 4) ^ (address >> 12)) & (kSize - 1)];
        if (entry.value.constData() == value.constData() && entry.value.size() == value.size() && !entry.value.isNull())
            return entry.lowercase;
        QString lowercase = value.toLower();
        // Only texts whose storage is counted (held by the entry) are remembered: not
        // literals nor texts over someone else's memory.
        if (const_cast<QString&>(value).data_ptr().d_ptr() != nullptr)
            entry = {value, lowercase};
        return lowercase;
    }
};

platform::ThreadCache<RecentLowercase> recentLowercaseByThread;

// Whether two shares say the same: what a share holds beside its tags' names and values
// (the lower-case forms, the numbers standing for them) is made from those alone.
bool sameTagTypeShare(const PMTagTypeShare& a, const PMTagTypeShare& b)
{
    if (a.tags.size() != b.tags.size())
        return false;
    for (size_t i = 0; i < a.tags.size(); ++i)
        if (a.tags[i].key != b.tags[i].key || a.tags[i].tag != b.tags[i].tag || a.tags[i].values != b.tags[i].values)
            return false;
    return true;
}

// A share's hash, from what `sameTagTypeShare` compares.
size_t tagTypeShareHash(const PMTagTypeShare& share)
{
    size_t hash = share.tags.size();
    for (const PMTagTypeShare::Tag& tag : share.tags)
        hash = qHashMulti(hash, tag.key, tag.tag, tag.values);
    return hash;
}

// The table of the shares records hold, by hash. Safe from any thread (the shares of a
// library are made on several, at once: the table is in parts by hash, each with its own
// lock, so that they seldom wait for each other).
struct InternedShares {
    struct Part {
        std::mutex mutex;
        std::unordered_multimap<size_t, std::weak_ptr<const PMTagTypeShare>> shares;
        size_t nextSweep = 0;
    };
    static constexpr size_t kParts = 256;
    static constexpr size_t kFewestBeforeSweep = 4096 / kParts;
    Part parts[kParts];

    Part& partOf(size_t hash) { return parts[(hash ^ (hash >> 17) ^ (hash >> 41)) % kParts]; }
    // The share a record holds equal to `share`, or null; with the part's lock held.
    static std::shared_ptr<const PMTagTypeShare> findLocked(const Part& part, const PMTagTypeShare& share, size_t hash)
    {
        for (auto [it, end] = part.shares.equal_range(hash); it != end; ++it)
            if (std::shared_ptr<const PMTagTypeShare> known = it->second.lock(); known && sameTagTypeShare(*known, share))
                return known;
        return nullptr;
    }
};

InternedShares& internedShares()
{
    static InternedShares shares;
    return shares;
}

// The shares this thread found or made last, by hash. A few dozen shares (a genre, a
// year) stand for most records of a large library: the threads that make a library's
// shares at once find them here, instead of all asking the table's lock for the same few.
// Weak, so that a share no record holds goes.
struct RecentShares {
    struct Entry {
        size_t hash = 0;
        std::weak_ptr<const PMTagTypeShare> share;
    };
    static constexpr size_t kSize = 1024;
    Entry entries[kSize];

    Entry& entryFor(size_t hash) { return entries[(hash ^ (hash >> 23)) & (kSize - 1)]; }
};

platform::ThreadCache<RecentShares> recentSharesByThread;

// The share that records hold equal to `share` (whose lower-case forms and numbers need
// not be made yet), or null.
std::shared_ptr<const PMTagTypeShare> knownTagTypeShare(const PMTagTypeShare& share, size_t hash)
{
    RecentShares::Entry& recent = recentSharesByThread.get().entryFor(hash);
    if (recent.hash == hash)
        if (std::shared_ptr<const PMTagTypeShare> known = recent.share.lock(); known && sameTagTypeShare(*known, share))
            return known;
    InternedShares::Part& part = internedShares().partOf(hash);
    std::shared_ptr<const PMTagTypeShare> found;
    {
        std::lock_guard lock(part.mutex);
        found = InternedShares::findLocked(part, share, hash);
    }
    if (found)
        recent = {hash, found};
    return found;
}

// The share equal to this one that another record holds, or this one, from now on found
// by the records that follow. Most tags of a large library recur (a genre, a year, a
// country), so that a hundred thousand records hold a few thousand shares.
std::shared_ptr<const PMTagTypeShare> internedTagTypeShare(std::shared_ptr<const PMTagTypeShare> share, size_t hash)
{
    InternedShares::Part& part = internedShares().partOf(hash);
    std::shared_ptr<const PMTagTypeShare> kept;
    {
        std::lock_guard lock(part.mutex);
        kept = InternedShares::findLocked(part, *share, hash);
        if (!kept) {
            part.shares.emplace(hash, share);
            // Shares no record holds any more are forgotten once the part has doubled.
            if (part.shares.size() >= std::max(part.nextSweep, InternedShares::kFewestBeforeSweep)) {
                std::erase_if(part.shares, [](const auto& entry) { return entry.second.expired(); });
                part.nextSweep = std::max(InternedShares::kFewestBeforeSweep, part.shares.size() * 2);
            }
            kept = std::move(share);
        }
    }
    recentSharesByThread.get().entryFor(hash) = {hash, kept};
    return kept;
}

// Makes what a share holds beside its tags' names and values: the lower-case forms and
// the numbers standing for them.
void completeTagTypeShare(PMTagTypeShare& share)
{
    for (PMTagTypeShare::Tag& tag : share.tags) {
        tag.valueSlots.reserve(size_t(tag.values.size()));
        // Values that are lower case already (lowering gives back the same text) share
        // the list of values.
        bool lowercaseAlready = true;
        for (qsizetype k = 0; k < tag.values.size(); ++k) {
            const QString& value = tag.values.at(k);
            const QString lowercase = recentLowercaseByThread.get().lowercaseOf(value);
            if (lowercaseAlready && lowercase.constData() != value.constData()) {
                lowercaseAlready = false;
                tag.lowercaseValues = tag.values.first(k);
                tag.lowercaseValues.reserve(tag.values.size());
            }
            if (!lowercaseAlready)
                tag.lowercaseValues << lowercase;
            tag.nonNumeric = tag.nonNumeric || PMContainsNonNumericCharacter(value);
        }
        if (lowercaseAlready)
            tag.lowercaseValues = tag.values;
        tag.keySlot = PMTagSlots(tag.key, tag.lowercaseValues, tag.valueSlots);
    }
}

} // namespace

std::shared_ptr<const PMTagTypeShare> PMMovieRepresentationPrototype::cachedTagTypeShare()
{
    PMMovieRepresentationOriginal& o = original();
    std::uint64_t generation = 0;
    platform::DictionaryPtr tags;
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_tagTypeShare)
            return o.m_tagTypeShare;
        generation = o.m_tagsGeneration;
        tags = o.m_cachedTags;
    }
    // With no tags imported from metadata, the merged tags are just the record's own tags
    // that have a value: those are read where they are, without making the merged copy
    // (a library that loads makes the share of every movie).
    const auto& importNames = PMMovieRepresentationServices::shared().importTagNames;
    const bool ownTagsOnly = !tags && (!importNames || importNames().isEmpty());
    if (ownTagsOnly)
        tags = userSettings()->value(kTags).dictionary();
    else if (!tags)
        tags = cachedTags();
    // The names and values first: most records hold a share another record made already.
    PMTagTypeShare share;
    if (tags) {
        share.tags.reserve(size_t(tags->count()));
        for (auto it = tags->begin(); it != tags->end(); ++it) {
            const platform::DictionaryPtr entry = it.value().dictionary();
            if (!entry)
                continue;
            const Value text = entry->value(QStringLiteral("Value"));
            if (ownTagsOnly && stringOf(text).isEmpty())
                continue;
            PMTagTypeShare::Tag& tag = share.tags.emplace_back();
            tag.key = it.key();
            tag.tag = entry->value(QStringLiteral("Tag")).string();
            // Notes are prose: commas in them separate nothing.
            tag.values = tag.key == QLatin1String("notes") ? QStringList{text.string()} : cachedCSVFields(text.string());
        }
    }
    // Most records of a large library carry no tag: they all hold the one empty share.
    static const std::shared_ptr<const PMTagTypeShare> empty = std::make_shared<const PMTagTypeShare>();
    std::shared_ptr<const PMTagTypeShare> kept;
    if (share.tags.empty()) {
        kept = empty;
    } else {
        const size_t hash = tagTypeShareHash(share);
        kept = knownTagTypeShare(share, hash);
        if (!kept) {
            completeTagTypeShare(share);
            kept = internedTagTypeShare(std::make_shared<const PMTagTypeShare>(std::move(share)), hash);
        }
    }
    std::lock_guard lock(o.m_mutex);
    // Kept only while the tags it was made from are still the record's.
    if (!o.m_tagTypeShare && o.m_tagsGeneration == generation)
        o.m_tagTypeShare = kept;
    return kept;
}

namespace {

std::atomic<std::uint64_t> gCachedTagsEpoch{0};

PMChangedRecords& droppedTags()
{
    static PMChangedRecords dropped;
    return dropped;
}

} // namespace

void PMChangedRecords::note(const PMMovieRepresentationOriginal* record)
{
    std::lock_guard lock(m_mutex);
    if (m_records.size() < kLimit)
        m_records.push_back(record);
    else
        m_overflowed = true;
}

bool PMChangedRecords::take(std::vector<const PMMovieRepresentationOriginal*>& records)
{
    std::lock_guard lock(m_mutex);
    records.swap(m_records);
    m_records.clear();
    const bool complete = !m_overflowed;
    m_overflowed = false;
    return complete;
}

std::uint64_t PMCachedTagsEpoch()
{
    return gCachedTagsEpoch.load(std::memory_order_acquire);
}

bool PMTakeRecordsWithDroppedTags(std::vector<const PMMovieRepresentationOriginal*>& records)
{
    return droppedTags().take(records);
}

void PMMovieRepresentationPrototype::invalidateCachedTags()
{
    droppedTags().note(&original());
    gCachedTagsEpoch.fetch_add(1, std::memory_order_acq_rel);
    {
        PMMovieRepresentationOriginal& o = original();
        std::lock_guard lock(o.m_mutex);
        o.m_cachedTags.reset();
        ++o.m_tagsGeneration;
        o.m_cachedLowercaseTagValues.clear();
        o.m_cachedSeparateLowercaseTagValues.clear();
        o.m_tagTypeShare.reset();
        o.invalidateSearchTextLocked();
    }
    invalidateCachedSubdivisionTags();
    if (PMCachedSettings::determineNamesAutomatically)
        invalidateDisplayNameRecursively();
}

platform::DictionaryPtr PMMovieRepresentationPrototype::cachedSubdivisionTags()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_cachedSubdivisionTags)
            return o.m_cachedSubdivisionTags;
    }
    platform::DictionaryPtr tags = cachedTags();
    const QString prefix = seriesIDPrefix();
    if (!prefix.isEmpty() && !tags->contains(kSequence.toLower())) {
        tags = deeplyMutableCopy(tags);
        tags->setValue(kSequence.toLower(), platform::Dictionary::make({{QStringLiteral("Tag"), kSequence}, {QStringLiteral("Value"), prefix}}));
        setAssociatedSeriesIDPrefixFlag(prefix, true);
    }
    std::lock_guard lock(o.m_mutex);
    if (!o.m_cachedSubdivisionTags)
        o.m_cachedSubdivisionTags = tags;
    return o.m_cachedSubdivisionTags;
}

QString PMMovieRepresentationPrototype::fastTrackSubdivisionTagsDescription()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_fastTrackSubdivisionTagsDescription)
            return *o.m_fastTrackSubdivisionTagsDescription;
    }
    const platform::DictionaryPtr tags = cachedSubdivisionTags();
    // Each part carries its lengths, so that no value (with a line break or "=" in it)
    // can make two different sets of tags read alike.
    QString description;
    for (const QString& key : tags->sortedKeys()) {
        if (key == QStringLiteral("notes"))
            continue;
        const QString value = entryValue(tags, key);
        description += QString::number(key.size()) + u':' + key + u'=' + QString::number(value.size()) + u':' + value + u'\n';
    }
    std::lock_guard lock(o.m_mutex);
    if (!o.m_fastTrackSubdivisionTagsDescription)
        o.m_fastTrackSubdivisionTagsDescription = description;
    return *o.m_fastTrackSubdivisionTagsDescription;
}

void PMMovieRepresentationPrototype::invalidateCachedSubdivisionTags()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    o.m_cachedSubdivisionTags.reset();
    o.m_fastTrackSubdivisionTagsDescription.reset();
}
