// Meta references decoded for a movie: tag values, the position, parts of the name and,
// when allowed, text read from the movie file.
#include "library/model/PMMainController.h"
#include "library/model/PMInfoPanelState.h"

#include "foundation/NSArray+PMExtensions.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/PMCSVParser.h"
#include "library/maintenance/PMMaintenanceShared.h"
#include "library/maintenance/PMNameBatches.h"
#include "library/model/PMMovieRepresentation.h"
#include "library/model/PMSortLibraryItems.h"
#include "platform/FileStatus.h"
#include "platform/Queues.h"
#include "platform/RegularFile.h"
#include "foundation/PMSettingsKeys.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>

#include <algorithm>

using namespace pmmaintenance;
using platform::DictionaryPtr;
using platform::Value;

namespace {

// Decoding is bounded: a text that keeps producing references (a file named after itself,
// tags that name each other in turn) stops after this many expansions or this length, and
// the references left yield nothing.
constexpr int kMaxMetaReferenceExpansions = 1000;
constexpr qsizetype kMaxDecodedLength = 64 * 1024;
constexpr qint64 kMaxMetaReferenceTextBytes = 1024 * 1024;

// Text that comes from the movie's name or file is never scanned for references again:
// its "<?" is shielded while decoding goes on and restored at the end.
const QString& shield()
{
    static const QString text = QStringLiteral("<\uFDD0?");
    return text;
}

QString shielded(QString text)
{
    return text.replace(QLatin1String("<?"), shield());
}

// Set while a decoding asks for movie names. With automatic names a name is itself made by
// decoding, so a name reference met inside that yields nothing instead of going round.
thread_local int tNameLookupDepth = 0;

struct NameLookup {
    NameLookup() { ++tNameLookupDepth; }
    ~NameLookup() { --tNameLookupDepth; }
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;
};

const QString kPipe = QStringLiteral("<?meta:pipe?>");
const QString kPlus = QStringLiteral("<?meta:plus?>");

QString unprotected(QString text)
{
    return text.replace(kPipe, QStringLiteral("|")).replace(kPlus, QStringLiteral("+"));
}

bool isQuotedLiteral(const QString& part)
{
    return part.size() >= 2 && part.startsWith(QLatin1Char('"')) && part.endsWith(QLatin1Char('"'));
}

QString collapsedBlanks(const QString& text)
{
    static const platform::RegularExpressionPtr blanks = platform::RegularExpression::make(QStringLiteral(" {2,}"));
    return blanks ? blanks->stringByReplacingMatches(text, QStringLiteral(" ")) : text;
}

// The file's text when it decodes as UTF-8 (or, failing that, as UTF-16 with a byte-order
// mark); null when it does not.
QString readFileText(const QString& path)
{
    // A named pipe or a device would block this pool thread in open() or read() for good,
    // and with it the program's exit.
    if (!platform::checkRegularFile(path))
        return {};
    QFile file;
    if (!platform::openForReading(file, path))
        return {};
    QByteArray bytes = file.read(kMaxMetaReferenceTextBytes);
    if (bytes.contains('\0') && !(bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        return {};
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        // A read that stops inside a character is still text: retry without the tail.
        for (int cut = 1; cut <= 3 && bytes.size() > cut; ++cut) {
            QStringDecoder retry(encoding, QStringDecoder::Flag::Stateless);
            text = retry.decode(bytes.left(bytes.size() - cut));
            if (!retry.hasError())
                return text.isNull() ? QStringLiteral("") : text;
        }
        return {};
    }
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

namespace {

// One decoding for one movie: what a reference yields, alternative by alternative and
// part by part. The tag names used are noted in `usedNames`.
struct MetaReferenceDecoding {
    PMMainController& c;
    PMMovieRepresentationPrototype* movie;
    const QString& defaultImport;
    bool usePrettyButBrokenCSV;
    qsizetype index;
    QSet<QString>& usedNames;
    // Display names are also worked out on the sort engine's threads: there only the
    // movie's own values are read, never the panel's state or the file texts.
    bool onMainThread;
    bool textAccess;
    // Only while the batch rename computes names: the info panel's rows being applied to
    // all movies, by lower-case tag name, and the panel's common prefix.
    std::optional<QHash<QString, DictionaryPtr>>& infoTagCache;
    std::optional<QString>& cachedCommonPrefix;
    // The texts of files read for "text:" references, the files being read, and how a read
    // is started (in the background).
    const QHash<QString, QString>& fileTexts;
    QSet<QString>& fileTextsLoading;
    void (*readFileTextInBackground)(const QString& path);

    // The first alternative of a reference's content that yields a value (empty for none).
    QString yield(const QString& content, bool atStart)
    {
        QString protectedContent = content;
        protectedContent.replace(QLatin1String("||"), kPipe).replace(QLatin1String("++"), kPlus);
        const QStringList alternatives = protectedContent.split(QLatin1Char('|'));
        for (qsizetype a = 0; a < alternatives.size(); ++a) {
            const QString alternative = alternatives[a].trimmed();
            if (alternative.isEmpty()) {
                if (a == 0 && !atStart)
                    break;
                continue;
            }
            if (std::optional<QString> value = alternativeValue(alternative, atStart))
                return *value;
        }
        return {};
    }

    // The parts of one alternative joined; none when a part yields nothing or none yields anything.
    std::optional<QString> alternativeValue(const QString& alternative, bool atStart)
    {
        const QStringList parts = alternative.split(QLatin1Char('+'));
        QStringList values;
        QSet<QString> noted;
        for (qsizetype p = 0; p < parts.size(); ++p) {
            const QString part = unprotected(parts[p].trimmed());
            if (part.isEmpty())
                continue;
            if (isQuotedLiteral(part)) {
                const bool leadingSeparator = p == 1 && parts[0].trimmed().isEmpty() && atStart;
                if (!leadingSeparator)
                    values << part.mid(1, part.size() - 2);
                continue;
            }
            const QString name = part.toLower();
            if (usedNames.contains(name))
                return std::nullopt;
            noted.insert(name);
            QString value = tagValue(name);
            if (value.isEmpty())
                value = specialValue(name, part);
            if (value.isEmpty())
                return std::nullopt;
            values << value;
        }
        if (values.isEmpty())
            return std::nullopt;
        usedNames.unite(noted);
        return values.join(QString());
    }

    // The value of the movie's tag of that name: the imported one for `defaultImport`, else
    // the info panel's row applied to all movies while the batch rename computes names,
    // else the movie's own.
    QString tagValue(const QString& name)
    {
        DictionaryPtr tag;
        if (!defaultImport.isEmpty() && name == defaultImport) {
            if (const DictionaryPtr imported = movie->importedTags())
                tag = imported->value(name).dictionary();
        } else {
            if (onMainThread && infoTagCache) {
                auto& cache = *infoTagCache;
                auto found = cache.constFind(name);
                if (found == cache.cend()) {
                    DictionaryPtr row;
                    if (c.infoPanelState().infoTags())
                        for (const Value& v : *c.infoPanelState().infoTags())
                            if (const DictionaryPtr r = v.dictionary())
                                if (r->value(QStringLiteral("State")).toLongLong() == 1
                                    && r->value(QStringLiteral("Tag")).string().toLower() == name) {
                                    row = r;
                                    break;
                                }
                    found = cache.insert(name, row);
                }
                tag = *found;
            }
            if (!tag)
                if (const DictionaryPtr tags = movie->cachedTags())
                    tag = tags->value(name).dictionary();
        }
        if (!tag)
            return {};
        QString value = tag->value(QStringLiteral("Value")).string();
        if (usePrettyButBrokenCSV && !value.isEmpty())
            value = prettyButBrokenCSVString(value);
        return value;
    }

    // No tag of that name: the special names (empty when the part yields nothing).
    QString specialValue(const QString& name, const QString& part)
    {
        static const platform::RegularExpressionPtr commonPrefixName =
            platform::RegularExpression::make(QStringLiteral("^name\\s*:\\s*common\\s*prefix$"));
        const bool nameSpecial = name.startsWith(QLatin1String("name"));
        if (nameSpecial && tNameLookupDepth > 0)
            return {};
        if (name == QLatin1String("index"))
            return QString::number(index + 1);
        if (name == QLatin1String("name")) {
            NameLookup lookup;
            return shielded(movie->displayName());
        }
        if (commonPrefixName && commonPrefixName->firstMatch(name, nullptr)) {
            if (!onMainThread)
                return {};
            if (!cachedCommonPrefix) {
                NameLookup lookup;
                QStringList names;
                if (c.infoPanelState().infoMovieRepresentations())
                    for (const Value& v : *c.infoPanelState().infoMovieRepresentations())
                        if (PMMovieRepresentationPrototype* m = PMMovie(v))
                            names << m->displayName();
                cachedCommonPrefix = commonPrefix(names);
            }
            return shielded(*cachedCommonPrefix);
        }
        if (nameSpecial) {
            NameLookup lookup;
            return shielded(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(movie->displayName(), part,
                                                                                                 QStringLiteral("^name\\s*:\\s*"))
                                .value_or(QString()));
        }
        if (textAccess && name.startsWith(QLatin1String("text")) && name.size() > 4)
            return fileTextValue(part);
        return {};
    }

    // A "text:" reference: what the pattern matches in the text of the movie's file, once
    // that text has been read.
    QString fileTextValue(const QString& part)
    {
        const QString path = movie->path();
        const auto loaded = fileTexts.constFind(path);
        if (loaded != fileTexts.cend()) {
            if (loaded->isNull())
                return {};
            return shielded(stringByJoiningMatchRangesForCaseInsensitiveRegularExpressionPattern(*loaded, part, QStringLiteral("^text\\s*:\\s*"))
                                .value_or(QString()));
        }
        if (!path.isEmpty() && !fileTextsLoading.contains(path)) {
            // Files are read in the background; the reference has a value once the text is there.
            fileTextsLoading.insert(path);
            readFileTextInBackground(path);
        }
        return {};
    }
};

} // namespace

// A text with meta references decoded for one movie (the text itself without a movie or for
// an empty text). `defaultImport`: the lower-case name of a tag whose value comes from the
// movie's imported metadata only. Tags named in `decodedLowercaseTagNames` are not used
// again, and the ones used are added to it.
QString PMMainController::decodeMetaReferencesInString(const QString& string, PMMovieRepresentationPrototype* movie, const QString& defaultImport,
                                                       bool useCache, bool usePrettyButBrokenCSV, qsizetype index,
                                                       QSet<QString>* decodedLowercaseTagNames)
{
    if (!movie || string.isEmpty())
        return string;
    const QString uniqueID = movie->uniqueLibraryID();
    useCache = useCache && platform::isMainThread();
    if (useCache) {
        auto& entries = infoPanelState().infoDecodedMetaReferenceCache()[string];
        const auto it = entries.constFind(uniqueID);
        if (it != entries.cend()) {
            if (!decodedLowercaseTagNames || it->decodedTags.isEmpty())
                return it->result;
            if (!decodedLowercaseTagNames->intersects(it->decodedTags)) {
                decodedLowercaseTagNames->unite(it->decodedTags);
                return it->result;
            }
        }
    }
    QSet<QString> localNames;
    QSet<QString>& usedNames = decodedLowercaseTagNames ? *decodedLowercaseTagNames : localNames;
    const bool onMainThread = platform::isMainThread();
    const bool textAccess = onMainThread && defaults().boolForKey(prefs::keys::EnableMetaReferenceTextAccess);
    const auto readFileTextInBackground = [](const QString& path) {
        platform::dispatchAsyncGlobal([path] {
            const QString fileText = readFileText(path);
            platform::dispatchAsyncMain([path, fileText] {
                PMMainController& controller = mainController();
                controller.nameBatches().metaReferenceFileTextsLoading().remove(path);
                controller.nameBatches().metaReferenceFileTexts().insert(path, fileText);
                controller.infoPanelState().clearInfoDecodedMetaReferenceCache();
                // The info panel's new names may read the text now.
                if (controller.infoPanelState().infoMovieRepresentations() && controller.nameBatches().infoBatchRenameHasUpdated())
                    controller.updateBatchRenameStatusAfterDelay();
                if (controller.nameBatches().metaReferenceTextDidLoad())
                    controller.nameBatches().metaReferenceTextDidLoad()();
            });
        });
    };
    MetaReferenceDecoding decoding{.c = *this,
                                   .movie = movie,
                                   .defaultImport = defaultImport,
                                   .usePrettyButBrokenCSV = usePrettyButBrokenCSV,
                                   .index = index,
                                   .usedNames = usedNames,
                                   .onMainThread = onMainThread,
                                   .textAccess = textAccess,
                                   .infoTagCache = nameBatches().infoBatchRenameInfoTagCache(),
                                   .cachedCommonPrefix = nameBatches().infoBatchRenameCachedCommonPrefix(),
                                   .fileTexts = nameBatches().metaReferenceFileTexts(),
                                   .fileTextsLoading = nameBatches().metaReferenceFileTextsLoading(),
                                   .readFileTextInBackground = readFileTextInBackground};

    QString text = string;
    bool heldReference = false;
    int expansions = 0;
    PMRange range;
    while (std::optional<QString> content = firstMetaReferenceWithRange(text, &range)) {
        heldReference = true;
        const bool atStart = range.location == 0;
        QString yielded;
        if (++expansions <= kMaxMetaReferenceExpansions)
            yielded = decoding.yield(*content, atStart);
        if (text.size() - range.length + yielded.size() > kMaxDecodedLength)
            yielded.clear();
        text.replace(range.location, range.length, yielded);
    }
    if (heldReference) {
        text.replace(shield(), QStringLiteral("<?"));
        text = collapsedBlanks(text);
    }
    if (useCache)
        infoPanelState().infoDecodedMetaReferenceCache()[string].insert(uniqueID, {text, usedNames});
    return text;
}

// The decoded values of every text as one list of CSV fields, without case-insensitive
// duplicates, in name order; empty for none.
QStringList PMMainController::decodeMetaReferencesInStrings(const QStringList& strings, PMMovieRepresentationPrototype* movie,
                                                            const QString& defaultImport, qsizetype index)
{
    QHash<QString, QString> byLowercase;
    for (const QString& string : strings) {
        const QString decoded = decodeMetaReferencesInString(string, movie, defaultImport, true, false, index, nullptr);
        const QStringList values = decoded != string ? PMCSVFieldsFromString(decoded, PMCSVDefaultFieldSeparator()) : QStringList{string};
        for (const QString& value : values)
            byLowercase.insert(value.toLower(), value);
    }
    QStringList result = byLowercase.values();
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) { return PMCompareNamesBySortString(a, b) < 0; });
    return result;
}

// The automatic names made again from the tags, then the library updated with them.
void PMMainController::updateDisplayNames()
{
    for (const PMMovieRepresentationOriginalPtr& movie : std::as_const(libraryIndex().movieRepresentationsByPath()))
        if (movie)
            movie->invalidateDisplayNameRecursively();
    updateLibrary();
}
