// How a record names itself: display, sort and file names, the values of the list's
// columns, the tool tip and the two tests of the search.
#include "library/model/PMMovieRepresentation.h"

#include "library/model/PMByteScan.h"

#include "foundation/NSDate+PMExtensions.h"
#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerMarks.h"
#include "foundation/NSString+PMHelpManagerNumbers.h"
#include "foundation/PMCSVParser.h"
#include "foundation/PMCaseFolding.h"
#include "foundation/PMFunctions.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryFileRules.h"
#include "library/model/PMLibraryContext.h"
#include "library/model/PMLibrarySeries.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/Collation.h"
#include "platform/Paths.h"
#include "platform/Queues.h"
#include "platform/Format.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/ThreadCache.h"

#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

using platform::Date;
using platform::Value;

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// The name ("Tag") and value text ("Value") of every entry of the merged tags.
void forEachTag(const platform::DictionaryPtr& tags, const std::function<void(const Value& name, const Value& value)>& visit)
{
    if (!tags)
        return;
    for (auto it = tags->begin(); it != tags->end(); ++it)
        if (const platform::DictionaryPtr entry = it.value().dictionary())
            visit(entry->value(QStringLiteral("Tag")), entry->value(QStringLiteral("Value")));
}

bool namesAutomatically()
{
    return PMCachedSettings::determineNamesAutomatically;
}

// A setting that every name made reads, kept while the settings stay as they were: a
// sort or search text of a whole library makes a hundred thousand names on every core,
// and asking the settings each time took a lock they all share.
class KeptSetting {
public:
    explicit KeptSetting(QString key) : m_key(std::move(key)) {}
    bool value()
    {
        // Stamped with the count of changes before the read, plus one (none kept is 0).
        const std::uint64_t stamp = platform::UserDefaults::changeCount() + 1;
        // The number holds two things: the change stamp in the upper bits and the setting itself
        // in bit 0. With a change count of 4 the stamp is 5, and a true setting is kept as 5 * 2 +
        // 1 = 11; reading it back, 11 >> 1 is 5 and 11 & 1 is true. One atomic word means a reader
        // cannot see the stamp of one write with the value of another.
        const std::uint64_t kept = m_kept.load(std::memory_order_acquire);
        if (kept >> 1 == stamp)
            return kept & 1;
        const bool value = defaults().boolForKey(m_key);
        // The stamp was taken before the setting was read, so a change landing in between leaves
        // the value under an outdated stamp and the next call reads the setting again.
        m_kept.store(stamp << 1 | std::uint64_t(value), std::memory_order_release);
        return value;
    }

private:
    const QString m_key;
    std::atomic<std::uint64_t> m_kept{0};
};

bool showsFileExtensions()
{
    // Static, so that all callers on all threads share the one kept value.
    static KeptSetting setting(prefs::keys::ShowFileExtensions);
    return setting.value();
}

bool importsMetadataName()
{
    static KeptSetting setting(prefs::keys::ImportMetadataName);
    return setting.value();
}

// The text names sort by: the sort engine's sort string (ignorable prefixes dropped,
// sort-last prefixes marked).
QString recordSortString(const QString& name)
{
    // The record keeps it.
    return PMSortStringWithoutKeepingIt(name);
}

QString lastComponentOfPath(QString path)
{
    // Trailing slashes go first, or a folder's path would give an empty name: "/a/b//" becomes
    // "/a/b" and then "b". The size test leaves a lone "/" standing, which gives an empty text. A
    // path without a slash comes back whole, as lastIndexOf then gives -1 and mid starts at 0.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString lastComponentOfURL(const QUrl& url)
{
    // A local file's name as the file system has it, bytes that are not UTF-8 included
    // (percent decoding would read them as Latin-1 and name another file).
    if (url.isLocalFile())
        return lastComponentOfPath(platform::pathFromFileURL(url));
    // The path is split while still percent encoded and the last part decoded afterwards. Decoded
    // first, a "%2F" inside a name would turn into a slash and cut the name in two.
    return stringByReplacingPercentEscapesIfNecessary(lastComponentOfPath(url.path(QUrl::FullyEncoded)));
}

QString originalNameTag()
{
    // Trimmed, so a setting of blanks only counts as no tag, and setDisplayName then records no
    // former name.
    return defaults().stringForKey(prefs::keys::OriginalNameTag).trimmed();
}

// The tag-entry order of tool tips: "tags" first, "notes" last, the others by name.
bool tagEntryLessThan(const QString& a, const QString& b)
{
    // The ranks are compared before the names, so "tags" (0) comes ahead of "actor" (1) and
    // "notes" (2) behind "year" (1). Both special keys are matched in exactly this lower case
    // spelling.
    auto rank = [](const QString& key) { return key == QStringLiteral("tags") ? 0 : key == QStringLiteral("notes") ? 2 : 1; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    return PMCompareTagNames(a, b) < 0;
}

} // namespace

// Cut a long tag text for a tool tip to at most `threshold` characters.
QString PMToolTipTruncatedTagText(const QString& value, const QString& text, qsizetype threshold);

// Takes the tag's raw value for its CSV fields and the readable text for everything else. Whole
// fields are kept where a list can be cut between two of them; otherwise the text is cut at its
// last blank within the threshold, or right at the threshold when there is no usable blank.
QString PMToolTipTruncatedTagText(const QString& value, const QString& text, qsizetype threshold)
{
    // A threshold below 1 turns the cutting off.
    if (threshold < 1 || text.size() <= threshold)
        return text;
    const QStringList fields = PMCSVFieldsFromString(value, PMCSVDefaultFieldSeparator());
    if (fields.size() >= 2) {
        QStringList taken;
        qsizetype length = 0;
        for (const QString& field : fields) {
            // Each field counts with the two characters of the ", " behind it. With a threshold of
            // 12, the fields "abc", "defg" and "hi" add up to 5, 11 and 15, so the third is left
            // out and the result is "abc, defg, " and the ellipsis.
            if (length + field.size() + 2 > threshold)
                break;
            length += field.size() + 2;
            taken << field;
        }
        // Nothing taken means that the first field alone is too long, and everything taken means
        // that there is no field to leave out though the text is too long; both fall through to
        // the cut at a blank.
        if (!taken.isEmpty() && taken.size() < fields.size())
            return (taken << ellipsisString()).join(QStringLiteral(", "));
    }
    const QString head = text.left(threshold);
    qsizetype cut = -1;
    for (qsizetype i = head.size() - 1; i >= 0; --i)
        if (head.at(i).isSpace()) {
            cut = i;
            break;
        }
    // A blank at index 0 counts as none, since cutting there would leave nothing but the ellipsis.
    // For "hello brave world" and a threshold of 10 the head is "hello brav", its last blank is at
    // 5, and the result is "hello " and the ellipsis.
    if (cut <= 0)
        return head + ellipsisString();
    return head.left(cut) + u' ' + ellipsisString();
}

// ---- Display names

namespace {

// The record whose display name this thread is making: an automatic name stores itself on
// the way (and so drops the names), which must not count as a change made meanwhile.
thread_local const PMMovieRepresentationOriginal* tMakingDisplayNameOf = nullptr;

} // namespace

// Gives the name in the form the extension setting asks for and keeps it. The pattern returns in
// the other getters here: look under the lock, note the generation, make the value without the
// lock, then lock again and keep it if the generation still stands. The lock has to be let go in
// between because the getters called on the way take the same mutex.
QString PMMovieRepresentationPrototype::displayName()
{
    PMMovieRepresentationOriginal& o = original();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_displayName)
            return *o.m_displayName;
        generation = o.m_displayNameGeneration;
    }
    const QString name = displayNameWithExtension(showsFileExtensions());
    std::lock_guard lock(o.m_mutex);
    // A name made while the record was renamed (on another thread) serves this call only.
    if (generation != o.m_displayNameGeneration)
        return name;
    if (!o.m_displayName)
        o.m_displayName = name;
    // Another thread may have kept its name first; returning the kept one gives all callers the
    // same text.
    return *o.m_displayName;
}

QString PMMovieRepresentationPrototype::displayNameWithExtension(bool withExtension)
{
    PMMovieRepresentationOriginal& o = original();
    // The two forms have slots of their own, so a caller that asks for a fixed form, as the search
    // does, is independent of the extension setting.
    PMCachedText& slot = withExtension ? o.m_displayNameWithExtension : o.m_displayNameWithoutExtension;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(o.m_mutex);
        if (slot)
            return *slot;
        generation = o.m_displayNameGeneration;
    }
    // The previous mark is put back afterwards, not cleared, so that making one record's name in
    // the middle of another's leaves the outer mark as it was. Without the mark, an automatic name
    // storing itself would raise the generation and the name just made would not be kept.
    const PMMovieRepresentationOriginal* const outer = std::exchange(tMakingDisplayNameOf, &o);
    const QString name = o.retainedDisplayNameWithExtension(withExtension, namesAutomatically(), false);
    tMakingDisplayNameOf = outer;
    std::lock_guard lock(o.m_mutex);
    // Kept only when nothing dropped the names meanwhile: a rename landing while a worker
    // made the name must not leave the old one cached (nor a search text made from it).
    if (generation != o.m_displayNameGeneration)
        return name;
    if (!slot)
        slot = name;
    return *slot;
}

// Makes a name without looking at or filling the name slots. `autoName` takes the name from the
// tags instead of the stored, imported or file name, and `clean` makes it fit for a file name.
// With `autoName` it can call setDisplayName, which in turn calls back here with `autoName` off;
// that is what ends the recursion.
QString PMMovieRepresentationOriginal::retainedDisplayNameWithExtension(bool withExtension, bool autoName, bool clean)
{
    QString name;
    if (autoName) {
        auto& tagBased = PMMovieRepresentationServices::shared().tagBasedDisplayName;
        name = tagBased ? tagBased(*this) : QString();
        if (name.isEmpty())
            name = QStringLiteral("?");
        // With automatic names no name is stored, and the former name may be recorded:
        // both change the record, which happens on the main thread only.
        if (PMRecordGettersMayChangeRecords())
            setDisplayName(name);
    } else {
        // A clean name passes over the imported title and falls back from the stored name straight
        // to the file's own.
        name = displayNameFromMetadataName(!clean);
    }
    if (clean) {
        // Cleaned before the extension is put on, so a name that cleaning empties becomes
        // "Untitled" with the extension behind it instead of a bare extension.
        name = cleanFilename(name);
        if (name.isEmpty())
            name = QStringLiteral("Untitled");
    }
    const QString extension = filenameExtension();
    if (!extension.isEmpty()) {
        const QString suffix = u'.' + extension;
        // Compared without regard to case, so that an extension is not doubled. With the extension
        // "mp4", "Film.MP4" stays as it is or is cut to "Film", while "Film" becomes "Film.mp4" or
        // stays.
        if (name.endsWith(suffix, Qt::CaseInsensitive)) {
            if (!withExtension)
                name.chop(suffix.size());
        } else if (withExtension) {
            name += suffix;
        }
    }
    return name;
}

// Tries the sources in order: the name stored with the record, the imported title if wanted and
// allowed by the setting, then the last part of the path or, without a path, of the URL. An empty
// stored name counts as none.
QString PMMovieRepresentationPrototype::displayNameFromMetadataName(bool useMetadata)
{
    platform::DictionaryPtr settings = userSettings();
    const Value stored = settings->value(QStringLiteral("Name"));
    if (stored.isString() && !stored.string().isEmpty())
        return stored.string();
    if (useMetadata && importsMetadataName()) {
        if (const platform::DictionaryPtr imported = settings->value(QStringLiteral("Tags: Imported")).dictionary()) {
            const Value title = imported->value(QStringLiteral("itsk/%A9nam"));
            // A title of blanks only is passed over, but one with other text is returned with its
            // outer blanks still on it.
            if (title.isString() && !title.string().trimmed().isEmpty())
                return title.string();
        }
    }
    // A local file's name comes from its path: a URL made here would stay with the record,
    // and a load names a hundred thousand records.
    if (const QString localPath = path(); !localPath.isEmpty())
        return lastComponentOfPath(localPath);
    return lastComponentOfURL(URL());
}

// Stores or, with automatic names, removes the record's name, drops what was made from it, and may
// record the name it had before under the user's tag for original names. An empty name removes the
// stored one, so the record goes back to its imported title or file name.
void PMMovieRepresentationPrototype::setDisplayName(const QString& name)
{
    PMMovieRepresentationOriginal& o = original();
    QString former;
    const QString tag = originalNameTag();
    // The former name has to be read before the settings change, as it is made from them. It is
    // looked up only while the tag has no value yet, so a second rename does not overwrite the
    // name recorded by the first. With automatic names it is made with `autoName` off, since an
    // automatic one would call this method again.
    if (!tag.isEmpty() && cachedLowercaseValueForLowercaseTag(tag.toLower()).isEmpty())
        former = namesAutomatically() ? o.retainedDisplayNameWithExtension(false, false, false) : displayNameWithExtension(false);
    platform::DictionaryPtr settings = userSettings();
    if (!namesAutomatically()) {
        if (name.isEmpty())
            settings->remove(QStringLiteral("Name"));
        else
            settings->setValue(QStringLiteral("Name"), name);
        invalidateDisplayNameRecursively();
        // The former name is worth keeping only when there is one and it differs from
        // the new name.
        if (former.isEmpty())
            return;
        const QString extension = filenameExtension();
        QString newWithoutExtension = name;
        // The former name was made without its extension, so the new one is compared without it as
        // well: renaming "Film" to "Film.mp4" records nothing.
        if (!extension.isEmpty() && newWithoutExtension.endsWith(u'.' + extension, Qt::CaseInsensitive))
            newWithoutExtension.chop(extension.size() + 1);
        if (newWithoutExtension == former)
            return;
        setValue(former, tag);
    } else {
        settings->remove(QStringLiteral("Name"));
        // Here the stored name is already gone and `former` is its last copy.
        if (!former.isEmpty() && former != name)
            setValue(former, tag);
        invalidateDisplayNameRecursively();
    }
}

// Drops the three kept names and the search text in one locked step, so no thread finds an old
// name beside a new generation. Names being made elsewhere at that moment see the raised
// generation and are not kept.
void PMMovieRepresentationPrototype::invalidateDisplayNameRecursively()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        o.m_displayName.reset();
        o.m_displayNameWithExtension.reset();
        o.m_displayNameWithoutExtension.reset();
        if (tMakingDisplayNameOf != &o)
            ++o.m_displayNameGeneration;
        o.invalidateSearchTextLocked();
    }
    // Called after the lock above has ended, because it takes the same mutex itself. Sort names
    // are made from the display name and have to go with it.
    invalidateSortNameRecursively();
}

// The text is made from displayName(), so whether the extension takes part in sorting follows the
// setting for showing it.
QString PMMovieRepresentationPrototype::sortName()
{
    PMMovieRepresentationOriginal& o = original();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_sortName)
            return *o.m_sortName;
        generation = o.m_sortNameGeneration;
    }
    const QString sort = recordSortString(displayName());
    std::lock_guard lock(o.m_mutex);
    if (o.m_sortName)
        return *o.m_sortName;
    // The name changed while this was made (on another thread): it serves this call only.
    if (generation == o.m_sortNameGeneration)
        o.m_sortName = sort;
    return sort;
}

QByteArray PMMovieRepresentationPrototype::sortNameCollationKey(const QString& sortName)
{
    PMMovieRepresentationOriginal& o = original();
    {
        // An empty key stands for none kept.
        std::lock_guard lock(o.m_mutex);
        // Kept with its text: a key never answers for another name, whatever changed meanwhile.
        if (!o.m_sortNameCollationKey.isEmpty() && o.m_collationKeySortName == sortName)
            return o.m_sortNameCollationKey;
    }
    const QByteArray key = platform::localizedStandardCollationKey(sortName);
    // The order is noted as changed when a key for another text is replaced; the first key of a
    // record replaces nothing and is not noted.
    std::lock_guard lock(o.m_mutex);
    // (Two threads making the key of one text at once change nothing.)
    if (!o.m_sortNameCollationKey.isEmpty() && o.m_collationKeySortName != sortName)
        PMNoteNameOrderChange();
    o.m_collationKeySortName = sortName;
    o.m_sortNameCollationKey = key;
    return key;
}

// Prepares the sort name and its key from a display name that is already kept, and does nothing if
// there is none. It does not call displayName(), which with automatic names could store a name and
// so change the record.
void PMMovieRepresentationPrototype::makeSortNameKeyFromKeptName()
{
    PMMovieRepresentationOriginal& o = original();
    QString name;
    QString sort;
    bool kept = false;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(o.m_mutex);
        if (!o.m_displayName)
            return;
        name = *o.m_displayName;
        kept = o.m_sortName.has_value();
        if (kept)
            sort = *o.m_sortName;
        // Read under the same lock as the name. A rename drops the display name first and raises
        // this number in a later step, which also resets the sort name, so a sort text made from
        // the old name is either refused below or dropped by that step.
        generation = o.m_sortNameGeneration;
    }
    if (!kept) {
        sort = recordSortString(name);
        std::lock_guard lock(o.m_mutex);
        // A rename since the name was read drops the sort name too: this one is not kept.
        if (generation != o.m_sortNameGeneration)
            return;
        if (!o.m_sortName)
            o.m_sortName = sort;
    }
    if (!sort.isEmpty())
        (void)sortNameCollationKey(sort);
}

void PMMovieRepresentationPrototype::invalidateSortNameRecursively()
{
    {
        PMMovieRepresentationOriginal& o = original();
        std::lock_guard lock(o.m_mutex);
        o.m_sortName.reset();
        // The collation key is left alone: it is kept with its text, so a different sort name does
        // not match it, and a rename that ends in the same sort name can use it again.
        ++o.m_sortNameGeneration;
    }
    PMNoteNameOrderChange();
    // A record outside a series sorts by its own sort name plus an ending, so its series sort name
    // goes as well.
    invalidateSeriesSortName();
}

// Makes the text that groups the records of a series: the series' sort name, a colon and the
// record's index in the series. A record without a series, or whose series has no sort name, uses
// its own sort name and ":Z", so "Film" gives "Film:Z"; an empty sort name stays empty.
QString PMMovieRepresentationPrototype::seriesSortName()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_seriesSortName)
            return *o.m_seriesSortName;
    }
    QString result;
    const QString prefix = seriesIDPrefix();
    PMLibrarySeries* series = PMLibraryContext::library().series();
    const QString seriesSort = prefix.isEmpty() || !series ? QString() : series->sortNameForSeriesIDPrefix(prefix);
    if (!seriesSort.isEmpty()) {
        result = platform::format("%@:%@", seriesSort, indexedSeriesID());
        // The sort-last flag belongs to the text it was set for, so it is set again for the joined
        // text; otherwise a name marked to sort last would lose its place here.
        if (associatedSortLastFlag(seriesSort))
            setAssociatedSortLastFlag(result, true);
    } else {
        const QString sort = sortName();
        result = sort.isEmpty() ? sort : sort + QStringLiteral(":Z");
        if (!sort.isEmpty() && associatedSortLastFlag(sort))
            setAssociatedSortLastFlag(result, true);
    }
    std::lock_guard lock(o.m_mutex);
    if (!o.m_seriesSortName)
        o.m_seriesSortName = result;
    return *o.m_seriesSortName;
}

void PMMovieRepresentationPrototype::invalidateSeriesSortName()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    o.m_seriesSortName.reset();
}

// A stored automatic file name wins as it is. Otherwise the name is made past the name slots,
// because those hold names that have not been cleaned for use as a file name.
QString PMMovieRepresentationPrototype::suggestedFilename()
{
    const Value stored = userSettings()->value(QStringLiteral("Auto-Filename"));
    if (stored.isString() && !stored.string().isEmpty())
        return stored.string();
    return original().retainedDisplayNameWithExtension(true, namesAutomatically(), true);
}

// ---- List columns

platform::DictionaryPtr PMMovieRepresentationPrototype::valueLabelsByListIDForSeries(bool series, QStringList* getOrderedListIDs)
{
    const bool fuzzy = PMCachedSettings::determineFuzzyOldestDate;
    QList<std::pair<QString, QString>> labels = {
        {QStringLiteral("GroupListName"), QStringLiteral("Name")},
        {QStringLiteral("GroupListTime"), QStringLiteral("Time")},
        {QStringLiteral("GroupListRating"), QStringLiteral("Rating")},
        {QStringLiteral("GroupListLocation"), QStringLiteral("Location")},
        {QStringLiteral("GroupListSize"), QStringLiteral("File Size")},
        {QStringLiteral("GroupListWidth"), QStringLiteral("Width")},
        {QStringLiteral("GroupListHeight"), QStringLiteral("Height")},
        {QStringLiteral("GroupListResolution"), QStringLiteral("Resolution")},
    };
    if (fuzzy)
        labels.append({QStringLiteral("GroupListOldestDate"), QStringLiteral("Date")});
    labels.append({QStringLiteral("GroupListCreationDate"), QStringLiteral("Date Created")});
    // The addition date is called "Date Added" on its own. Beside the oldest date it becomes
    // "Added", or "Last Added" for a series, where the newest date is the one shown.
    labels.append({QStringLiteral("GroupListDate"), fuzzy ? (series ? QStringLiteral("Last Added") : QStringLiteral("Added")) : QStringLiteral("Date Added")});
    labels.append({QStringLiteral("GroupListPlaybackDate"), QStringLiteral("Last Opened")});
    labels.append({QStringLiteral("GroupListCounter"), QStringLiteral("Counter")});
    auto result = platform::Dictionary::make();
    for (const auto& [id, label] : labels) {
        result->setValue(id, label);
        if (getOrderedListIDs)
            getOrderedListIDs->append(id);
    }
    return result;
}

// Gives a column's value, or with `tip` what the tool tip should say about it. A null value means
// no line in the tool tip, which is the answer for the name, rating, size, dimensions and time
// because its first two lines cover them.
Value PMMovieRepresentationPrototype::valueForListID(const QString& listID, bool tip)
{
    const bool fuzzy = PMCachedSettings::determineFuzzyOldestDate;
    if (listID == QStringLiteral("GroupListName"))
        return tip ? Value() : Value(displayName());
    if (listID == QStringLiteral("GroupListRating"))
        return tip ? Value() : Value(rating());
    if (listID == QStringLiteral("GroupListDate")) {
        if (!fuzzy)
            return Value(additionDate());
        if (!tip)
            return Value(newestDate());
        // Dates are compared as the texts shown, not as moments, so two dates that read the same
        // are not listed twice. With N for the newest date and C for the one in the sorting
        // context, the result is "N · ⇅ C", or N alone if C is missing or the same.
        const QString n = fuzzyDescriptionForEndOfYearOnly(newestDate(), false);
        QString c;
        if (PMCachedSettings::determineFuzzyNewestDateUseSortingContext && hasNewestDateInSortingContext()) {
            c = fuzzyDescriptionForEndOfYearOnly(newestDateInSortingContext(), false);
            if (c == n)
                c.clear();
        }
        // The oldest date reads the same as the newest and has a column of its own, so N is left
        // out here: "⇅ C" remains, or nothing.
        if (fuzzyDescriptionForEndOfYearOnly(oldestDate(), false) == n)
            return c.isEmpty() ? Value() : Value(platform::format("⇅ %@", c));
        return c.isEmpty() ? Value(n) : Value(platform::format("%@ · ⇅ %@", n, c));
    }
    if (listID == QStringLiteral("GroupListCreationDate")) {
        const Date created = creationDate();
        if (isNeverDate(created))
            return {};
        if (!tip)
            return Value(created);
        // The tool tip mentions the creation date only if it is earlier than the addition date,
        // and leaves it out when the oldest date is shown.
        if (fuzzy || !(created < additionDate()))
            return {};
        return Value(created);
    }
    if (listID == QStringLiteral("GroupListOldestDate")) {
        if (!tip)
            return Value(oldestDate());
        if (!fuzzy)
            return {};
        const long year = yearTagValue();
        // With a year tag of 1999 and an oldest date equal to the end of 1999, the date says no
        // more than the tag, so the tool tip leaves it out.
        if (year >= 1 && oldestDate() == dateWithEndOfYear(year))
            return {};
        return Value(oldestDate());
    }
    if (listID == QStringLiteral("GroupListSize"))
        return tip ? Value() : Value(fileSizeDescriptionWithBytesCount(movieFileSize()));
    if (listID == QStringLiteral("GroupListCounter")) {
        const Value c = counterNumber();
        // A missing count reads as 0 and not as null, so the counter keeps its line in the tool
        // tip.
        return c.isNull() ? Value(0LL) : c;
    }
    if (listID == QStringLiteral("GroupListWidth") || listID == QStringLiteral("GroupListHeight")) {
        if (tip)
            return {};
        const QSizeF size = assetSizeIfCached(false);
        const double side = listID == QStringLiteral("GroupListWidth") ? size.width() : size.height();
        // A side below 1 means that no size is known, and the cell stays empty.
        return side < 1 ? Value() : Value(stringWithDouble(side, 0, false));
    }
    if (listID == QStringLiteral("GroupListResolution")) {
        if (tip)
            return {};
        const QString description = assetSizeDescription();
        return description.isEmpty() ? Value() : Value(description);
    }
    if (listID == QStringLiteral("GroupListPlaybackDate")) {
        const Date last = lastPlaybackDate();
        return isNeverDate(last) ? Value() : Value(last);
    }
    if (listID == QStringLiteral("GroupListTime")) {
        if (tip)
            return {};
        const long long d = duration();
        return Value(d >= 1 ? PMDurationString(double(d)) : QStringLiteral("-"));
    }
    // An id that is none of the fixed columns belongs to a tag column.
    return tip ? Value() : Value(tagValueForListID(listID));
}

QString PMMovieRepresentationPrototype::fileMetaDataDescriptionForToolTip(bool forToolTip)
{
    QStringList parts;
    const QString extension = filenameExtension();
    if (!extension.isEmpty())
        parts << extension.toUpper();
    const long long d = duration();
    if (d >= 1)
        parts << PMDurationString(double(d));
    if (const QString size = movieFileSizeDescriptionIncludingEditedSize(true); !size.isEmpty())
        parts << size;
    if (const QString pixels = assetSizeDescription(); !pixels.isEmpty())
        parts << pixels;
    if (auto& seriesText = PMMovieRepresentationServices::shared().seriesIndexDescription)
        if (const QString text = seriesText(*this); !text.isEmpty())
            parts << text;
    // The tool tip ends this line with the stars, or for a record rated below one star with a
    // date: the oldest one if that is in use, otherwise the addition date.
    if (forToolTip) {
        const long long stars = (long long)rating();
        if (stars >= 1)
            parts << stringWithNumberOfStars(stars, QString());
        else if (PMCachedSettings::determineFuzzyOldestDate)
            parts << fuzzyDescriptionForEndOfYearOnly(oldestDate(), false);
        else
            parts << platform::format("Added: %@", fuzzyDescriptionForEndOfYearOnly(additionDate(), false));
    }
    return parts.join(QStringLiteral(" · "));
}

QString PMMovieRepresentationPrototype::toolTip()
{
    QStringList lines;
    lines << displayName().trimmed();
    if (const QString facts = fileMetaDataDescriptionForToolTip(true); !facts.isEmpty())
        lines << facts;
    const platform::DictionaryPtr tags = cachedTags();
    QStringList keys = tags ? tags->keys() : QStringList();
    std::sort(keys.begin(), keys.end(), tagEntryLessThan);
    const Value thresholdValue = defaults().objectForKey(prefs::keys::ToolTipsTruncationThreshold);
    // The 500 stands in only when the setting has no numeric value. A stored 0 is kept and turns
    // the cutting off.
    const qsizetype threshold = thresholdValue.hasNumericValue() ? qsizetype(thresholdValue.toLongLong()) : 500;
    for (const QString& key : keys) {
        const platform::DictionaryPtr entry = tags->value(key).dictionary();
        if (!entry)
            continue;
        const QString value = entry->value(QStringLiteral("Value")).isString() ? entry->value(QStringLiteral("Value")).string() : QString();
        if (value.isEmpty())
            continue;
        const QString name = entry->value(QStringLiteral("Tag")).isString() ? entry->value(QStringLiteral("Tag")).string() : key;
        // The raw value goes along with the readable text because the fields can be told apart
        // only in the raw one.
        const QString text = PMToolTipTruncatedTagText(value, prettyButBrokenCSVString(value), threshold);
        lines << platform::format("• %@: %@", name, text);
    }
    if (!defaults().boolForKey(prefs::keys::ToolTipsSkipDatesAndCounter)) {
        QStringList ids;
        // A record with a series prefix gets the series wording of the labels.
        const platform::DictionaryPtr labels = valueLabelsByListIDForSeries(!seriesIDPrefix().isEmpty(), &ids);
        for (const QString& id : ids) {
            const Value v = valueForListID(id, true);
            if (v.isNull())
                continue;
            const QString text = v.isDate() ? fuzzyDescriptionForEndOfYearOnly(v.date(), false) : v.description();
            if (!text.isEmpty())
                lines << platform::format("• %@: %@", labels->value(id).string(), text);
        }
    }
    if (isSearchResultProxy() && !duplicateImageHash().isEmpty())
        lines << platform::format("• %@: %@", QStringLiteral("Image Hash"), duplicateImageHash());
    if (isMissing()) {
        lines << QString();
        lines << (isMissingVolume() ? missingVolumeDescription(path()) : platform::format("Missing: %@", locationKey()));
    }
    return lines.join(u'\n');
}

// ---- Matching

bool PMMovieRepresentationPrototype::isMatchForIdentifiers(const QSet<QString>& identifiers)
{
    // A record is found by its own identifier or by the prefix of its series, so one prefix in the
    // set matches all records that share it. An empty prefix is not looked up, as it would tie
    // together records without a series.
    if (identifiers.contains(uniqueLibraryID()))
        return true;
    const QString prefix = seriesIDPrefix();
    return !prefix.isEmpty() && identifiers.contains(prefix);
}

// The application that opens the record as far as it is known without asking the viewer
// rules: the chosen one, or the rules' answer once something else asked for it (that answer
// makes the search text again). The rules' patterns are the user's: run for every record
// each time the search texts are built, one slow pattern held every search.
namespace {

QString knownApplicationPath(PMMovieRepresentationOriginal& o)
{
    {
        // Takes the record's mutex, so callers must not hold it. A known answer that is empty is
        // still an answer and ends the search here.
        std::lock_guard lock(o.m_mutex);
        if (const std::optional<QString>& known = o.rareOrEmpty().applicationPath)
            return *known;
    }
    const Value stored = o.userSettings()->value(QStringLiteral("Application Path"));
    return stored.isString() && !stored.string().isEmpty() ? platform::stringByExpandingTildeInPath(stored.string()) : QString();
}

} // namespace

// The test record by record, for terms the folded texts cannot answer.
bool PMMovieRepresentationPrototype::isMatchForSearchStringDirectly(const QString& string, bool searchName, bool searchMetadata, bool searchLocation)
{
    // Answers from the record's present values instead of its kept search text. The tests run in
    // the order name, metadata, location, and the first hit ends them. An empty string matches any
    // name but is kept out of the other tests, where it would match everything.
    QString s = string;
    if (searchName && displayNameWithExtension(true).contains(s, Qt::CaseInsensitive))
        return true;
    if (searchMetadata) {
        if (s.startsWith(u'*')) {
            const long long r = (long long)rating();
            const QChar suffix = s.endsWith(u'+') ? u'+' : s.endsWith(u'-') ? u'-' : QChar();
            if (!suffix.isNull())
                s.chop(1);
            const long long n = s.size();
            // The number of stars is the rating asked for: "***" wants exactly 3, "***+" 3 or
            // more, and "***-" less than 3. "*abc" fails the test for stars only and goes on as
            // ordinary text.
            const bool holds = suffix == u'+' ? r >= n : suffix == u'-' ? r < n : r == n;
            const bool onlyStars = std::all_of(s.begin(), s.end(), [](QChar c) { return c == u'*'; });
            if (holds && onlyStars)
                return true;
        }
        if (!s.isEmpty()) {
            const QString application = knownApplicationPath(original());
            if (!application.isEmpty() && QFileInfo(application).fileName().contains(s, Qt::CaseInsensitive))
                return true;
            bool found = false;
            forEachTag(cachedTags(), [&](const Value& name, const Value& value) {
                // A tag's name has to match as a whole, its value may just contain the text. The
                // walk cannot be stopped, so `found` spares the comparisons once there is a hit.
                found = found || (name.isString() && name.string().compare(s, Qt::CaseInsensitive) == 0)
                        || (value.isString() && value.string().contains(s, Qt::CaseInsensitive));
            });
            if (found)
                return true;
        }
    }
    if (searchLocation && !s.isEmpty()) {
        const QString p = path();
        if ((p.isEmpty() ? URLString() : p).contains(s, Qt::CaseInsensitive))
            return true;
        const Value originalURL = userSettings()->value(QStringLiteral("Original URL"));
        if (originalURL.isString() && originalURL.string().contains(s, Qt::CaseInsensitive))
            return true;
        if (defaults().boolForKey(prefs::keys::SearchCheckReadablePathRepresentation) && !p.isEmpty()
            && readablePathRepresentationIndicatingAvailability(p, false).contains(s, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- Search text

namespace {

constexpr char16_t kSearchTextSeparator = PMSearchTextSeparator;
std::atomic<std::uint64_t> gSearchTextEpoch{0};

// Folds one UTF-16 unit to one unit through the table, so the length stays the same and the room
// can be made in advance. The output pointer is taken after the resize, which may move the text;
// for the same reason `text` must not be a view of `into`.
void appendFolded(QString& into, QStringView text)
{
    const char16_t* fold = PMCaseFoldTable();
    const qsizetype at = into.size();
    into.resize(at + text.size());
    char16_t* out = reinterpret_cast<char16_t*>(into.data()) + at;
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = fold[in[i]];
}

// The folded text as a search text's bytes.
void appendFoldedBytes(std::string& into, QStringView text)
{
    static platform::ThreadCache<QString> foldedByThread;
    QString& folded = foldedByThread.get();
    folded.resize(0);
    appendFolded(folded, text);
    bytescan::appendAsBytes(into, folded);
    // A thread that once folded a long text does not keep its room.
    if (folded.capacity() > 4096)
        folded = QString();
}

QString folded(QStringView text)
{
    QString out;
    appendFolded(out, text);
    return out;
}

// The folded form of a tag's name, one text for every record whose tags have that name:
// a library has a few names, each in tens of thousands of records' search texts.
QString foldedTagName(const QString& name)
{
    constexpr qsizetype kKept = 512;
    static platform::ThreadCache<QHash<QString, QString>> keptByThread;
    QHash<QString, QString>& kept = keptByThread.get();
    if (const auto it = kept.constFind(name); it != kept.cend())
        return it.value();
    // A full table is emptied as a whole. Records that hold a folded name keep it, as they have
    // their own reference to the shared text; later records get a new copy.
    if (kept.size() >= kKept)
        kept.clear();
    return kept.insert(name, folded(name)).value();
}

// Compares bytes, so both sides must have been made by the same folding and byte conversion. An
// empty needle would match everything; PMSearchTerm sends empty terms to the direct test instead.
bool containsFolded(std::string_view haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string_view::npos;
}

} // namespace

std::uint64_t PMSearchTextEpoch()
{
    // Lets a caller tell cheaply whether any record's search text was dropped since it last asked,
    // before it takes the list of the records concerned.
    return gSearchTextEpoch.load(std::memory_order_acquire);
}

namespace {

PMChangedRecords& droppedSearchTexts()
{
    static PMChangedRecords dropped;
    return dropped;
}

} // namespace

// The records come as bare pointers, which do not keep them alive.
bool PMTakeRecordsWithDroppedSearchTexts(std::vector<const PMMovieRepresentationOriginal*>& records)
{
    return droppedSearchTexts().take(records);
}

void PMNoteRecordWithDroppedSearchText(const PMMovieRepresentationOriginal* record)
{
    droppedSearchTexts().note(record);
}

// The caller must hold the record's m_mutex. The epoch is raised last, so a thread that sees the
// new number finds this record already noted as dropped.
void PMMovieRepresentationOriginal::invalidateSearchTextLocked()
{
    m_searchText.reset();
    ++m_searchTextGeneration;
    droppedSearchTexts().note(this);
    gSearchTextEpoch.fetch_add(1, std::memory_order_acq_rel);
}

PMSearchTerm::PMSearchTerm(const QString& given) : string(given)
{
    // Terms the folded text cannot answer go to the direct test: empty ones, those starting with a
    // star (ratings), those with surrogates, whose halves the table would fold one by one, and
    // those holding the separator, which could match across two fields.
    matchesFoldedText = !given.isEmpty() && !given.startsWith(u'*')
                        && std::none_of(given.begin(), given.end(), [](QChar c) { return c.isSurrogate() || c.unicode() == kSearchTextSeparator; });
    if (matchesFoldedText) {
        // The leading :: is needed because the plain name would mean the member of this class.
        folded = ::folded(given);
        bytescan::appendAsBytes(foldedBytes, folded);
    }
}

std::shared_ptr<const PMMovieSearchText> PMMovieRepresentationPrototype::keptSearchText()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    // Null when no text is kept; unlike searchText(), this does not make one.
    return o.m_searchText;
}

// Lays out one folded text per record as name, application name, tag values and location, and
// remembers where the name and the metadata end, so a search of part of the fields is a search of
// part of the text. Tag names stay in a list of their own because they match as a whole.
std::shared_ptr<const PMMovieSearchText> PMMovieRepresentationPrototype::searchText()
{
    PMMovieRepresentationPrototype& record = *this;
    PMMovieRepresentationOriginal& o = original();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(o.m_mutex);
        if (o.m_searchText)
            return o.m_searchText;
        generation = o.m_searchTextGeneration;
    }
    auto made = std::make_shared<PMMovieSearchText>();
    const QString displayName = record.displayNameWithExtension(true);
    const QString application = knownApplicationPath(o);
    const QString applicationName = application.isEmpty() ? QString() : QFileInfo(application).fileName();
    const platform::DictionaryPtr tags = record.cachedTags();
    const QString p = record.path();
    const QString location = p.isEmpty() ? record.URLString() : p;
    // Made in a buffer of this thread's and copied out at its exact length: a library keeps
    // one text per movie, and the room a string left to grow keeps would stay with it.
    static platform::ThreadCache<std::string> bufferByThread;
    std::string& buffer = bufferByThread.get();
    buffer.clear();
    qsizetype names = 0;
    // A first walk counts the names, so the list is given its room once and does not grow in
    // steps.
    forEachTag(tags, [&](const Value& name, const Value&) { names += name.isString() ? 1 : 0; });
    made->tagNames.reserve(names);
    appendFoldedBytes(buffer, displayName);
    // The mark stands before the separator, and metadataEnd below stands after the last one. If
    // each character took one byte, "film.mkv", "player" and the value "drama" would give a
    // nameEnd of 8 and a metadataEnd of 8 + 1 + 6 + 1 + 5 + 1 = 22, where the location starts.
    made->nameEnd = std::uint32_t(buffer.size());
    buffer += PMSearchTextSeparatorBytes;
    appendFoldedBytes(buffer, applicationName);
    buffer += PMSearchTextSeparatorBytes;
    forEachTag(tags, [&](const Value& name, const Value& value) {
        if (name.isString())
            made->tagNames << foldedTagName(name.string());
        if (value.isString()) {
            appendFoldedBytes(buffer, value.string());
            buffer += PMSearchTextSeparatorBytes;
        }
    });
    made->metadataEnd = std::uint32_t(buffer.size());
    appendFoldedBytes(buffer, location);
    made->text = std::string(buffer.data(), buffer.size());
    // A thread that once made a long text does not keep its room.
    if (buffer.capacity() > 4096)
        std::string().swap(buffer);
    std::lock_guard lock(o.m_mutex);
    // Another thread finished first; its text is returned so that the record's users share one
    // copy.
    if (o.m_searchText)
        return o.m_searchText;
    // Something the text holds changed while it was made: it serves this search only.
    if (generation == o.m_searchTextGeneration)
        o.m_searchText = made;
    return made;
}

bool PMMovieRepresentationPrototype::isMatchForSearchString(const QString& string, bool searchName, bool searchMetadata, bool searchLocation)
{
    // Folds the string anew on each call. To test many records, make one PMSearchTerm and use
    // isMatchForSearchTerm.
    return isMatchForSearchTerm(PMSearchTerm(string), searchName, searchMetadata, searchLocation);
}

// Searches the folded text where the term allows it and falls back to the direct test where not.
// `given` spares the lock and the lookup when the caller already has the text; it must be this
// record's and outlive the call.
bool PMMovieRepresentationPrototype::isMatchForSearchTerm(const PMSearchTerm& term, bool searchName, bool searchMetadata, bool searchLocation,
                                                          const PMMovieSearchText* given)
{
    if (!term.matchesFoldedText)
        return isMatchForSearchStringDirectly(term.string, searchName, searchMetadata, searchLocation);
    std::shared_ptr<const PMMovieSearchText> made;
    if (!given)
        made = this->searchText();
    // `made` holds the reference that keeps the text alive while the views below point into it.
    const PMMovieSearchText* searchText = given ? given : made.get();
    const std::string_view text(searchText->text);
    const std::string_view needle(term.foldedBytes);
    if (searchName && searchMetadata) {
        // Name and metadata lie side by side, so one search covers both. A hit cannot run from one
        // field into the next, since the term does not contain the separator.
        if (containsFolded(text.substr(0, searchText->metadataEnd), needle))
            return true;
    } else if (searchName) {
        if (containsFolded(text.substr(0, searchText->nameEnd), needle))
            return true;
    } else if (searchMetadata) {
        if (containsFolded(text.substr(searchText->nameEnd, searchText->metadataEnd - searchText->nameEnd), needle))
            return true;
    }
    // Both sides are folded, so this finds a whole tag name whatever its case.
    if (searchMetadata && searchText->tagNames.contains(term.folded))
        return true;
    if (searchLocation) {
        if (containsFolded(text.substr(searchText->metadataEnd), needle))
            return true;
        // The original URL and the readable path are not part of the kept text. They are read from
        // the record at each search and compared with the term as it was typed, ignoring case.
        const Value originalURL = userSettings()->value(QStringLiteral("Original URL"));
        if (originalURL.isString() && originalURL.string().contains(term.string, Qt::CaseInsensitive))
            return true;
        const QString p = path();
        if (defaults().boolForKey(prefs::keys::SearchCheckReadablePathRepresentation) && !p.isEmpty()
            && readablePathRepresentationIndicatingAvailability(p, false).contains(term.string, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
