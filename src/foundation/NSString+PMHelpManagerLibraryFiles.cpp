/*
 * Decides which names and paths may become library items, and lists the parts of a sequence folder
 * in order. itemPathWithBasePath runs the checks in turn: refused names, system paths, the
 * blacklist, then the whitelist, which asks the disk only when the extension alone does not settle
 * it. PMBlacklistMatcher sorts the blacklist entries once so that many paths can be tested against
 * them. sequencePaths reuses the item check for each entry of the folder and sorts with a
 * replaceable name comparison, the one piece of changeable state here, guarded by a mutex.
 */
#include "foundation/NSString+PMHelpManagerLibraryFiles.h"

#include "foundation/PMCaseFolding.h"

#include "foundation/NSString+PMHelpManagerMatching.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/FileOperations.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <mutex>

namespace {

// Entries must be lower case with a single dot, at the start: they are compared with the text from
// a name's last dot on, so a suffix with two dots would never match.
const QString kIgnoredSuffixes[] = {QStringLiteral(".library"), QStringLiteral(".libraryindex"), QStringLiteral(".pellislibrary"),
                                    QStringLiteral(".quentorlibrary"), QStringLiteral(".srt"), QStringLiteral(".sub")};
// The same endings stand without a dot in kPackageExtensions. sequencePaths needs both, so a new
// sequence suffix has to be added to both lists.
const QString kSequenceSuffixes[] = {QStringLiteral(".mseq"), QStringLiteral(".moviesequence"), QStringLiteral(".pms"), QStringLiteral(".qms")};

// Folders that other programs treat as one document, by extension (lower case).
const QString kPackageExtensions[] = {
    QStringLiteral("mseq"), QStringLiteral("moviesequence"), QStringLiteral("pms"), QStringLiteral("qms"),
    QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework"), QStringLiteral("plugin"),
    QStringLiteral("rtfd"), QStringLiteral("pellislibrary"), QStringLiteral("quentorlibrary"), QStringLiteral("photoslibrary"),
    QStringLiteral("imovielibrary"), QStringLiteral("fcpbundle"), QStringLiteral("dvdmedia"), QStringLiteral("tvlibrary"),
};

// The whole paths that never become items. Besides the program's own list, the Linux
// folders of the kernel and the system, which a folder walk must never enter.
const QString kSystemPaths[] = {
    QStringLiteral("/automount"), QStringLiteral("/Desktop Folder"), QStringLiteral("/dev"), QStringLiteral("/etc"),
    QStringLiteral("/mach"), QStringLiteral("/mach.sym"), QStringLiteral("/mach_kernel"), QStringLiteral("/opt"),
    QStringLiteral("/tmp"), QStringLiteral("/var"), QStringLiteral("/proc"), QStringLiteral("/sys"),
    QStringLiteral("/run"), QStringLiteral("/boot"), QStringLiteral("/snap"),
};

QString lastComponent(const QString& path)
{
    QString clean = path;
    // Trailing slashes are dropped but one character is kept: "/a/b//" gives "b", and "/" gives an
    // empty name.
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    return clean.mid(clean.lastIndexOf(u'/') + 1);
}

QString extensionOf(const QString& path)
{
    QString extension;
    platform::splitPathExtension(lastComponent(path), nullptr, &extension);
    return extension;
}

// Guards g_comparison, which can be replaced while another thread is comparing names.
std::mutex g_comparisonMutex;
PMNameComparison g_comparison;

int compareNames(const QString& a, const QString& b)
{
    PMNameComparison comparison;
    {
        // The comparison is copied under the lock and called after its release, so a slow one does
        // not hold up other threads.
        std::lock_guard lock(g_comparisonMutex);
        comparison = g_comparison;
    }
    if (comparison)
        return comparison(a, b);
    // Runs of digits compare as numbers, everything else ignoring case.
    qsizetype i = 0, j = 0;
    // Walks both names together, a digit run or one character at a time. "Part 2" sorts before
    // "Part 10" because the runs "2" and "10" are compared as numbers.
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            QStringView x = QStringView(a).mid(i, ei - i), y = QStringView(b).mid(j, ej - j);
            // Leading zeros do not count, but the last digit stays: "007" becomes "7" and "000"
            // becomes "0".
            while (x.size() > 1 && x.front() == u'0')
                x = x.mid(1);
            while (y.size() > 1 && y.front() == u'0')
                y = y.mid(1);
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // order as text. Nothing is converted to an integer, so a run of any length cannot
            // overflow.
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int c = x.compare(y); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar x = a.at(i).toCaseFolded(), y = b.at(j).toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // The name that ends first is the smaller one: "Clip" comes before "Clip 2".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Names equal so far, such as "a01" and "A1", still get a fixed order; only identical texts
    // give 0.
    return QString::compare(a, b);
}

} // namespace

namespace {

bool isNegligible(QStringView name, Qt::CaseSensitivity cs)
{
    // The words are lower case, so a case-sensitive call needs a name that has already been
    // lowered.
    const auto is = [&](QLatin1StringView word) { return name.size() == word.size() && name.compare(word, cs) == 0; };
    return name.startsWith(u'.') || is(QLatin1StringView("_ds_store")) || is(QLatin1StringView("desktop db"))
        || is(QLatin1StringView("desktop df")) || name.endsWith(u'\r');
}

} // namespace

bool isNegligibleLowercaseFilename(const QString& name)
{
    // Expects lower-case text: "Desktop DB" is not recognised here, only through
    // isNegligibleFilename.
    return isNegligible(name, Qt::CaseSensitive);
}

bool isNegligibleFilename(const QString& name)
{
    return isNegligibleLowercaseFilename(name.toLower());
}

bool isTabooFilenameOrSequence(QStringView name, bool* getIsSequence)
{
    // Every saved record's name passes here while a library loads: an ASCII name (nearly
    // all are) is compared ignoring ASCII case, which is what lowering it would give,
    // without making a lower-case copy.
    const bool ascii = QtPrivate::isAscii(name);
    const QString lower = ascii ? QString() : name.toString().toLower();
    const QStringView text = ascii ? name : QStringView(lower);
    const Qt::CaseSensitivity cs = ascii ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Every suffix is "." and an extension without a dot: a name ends with one exactly
    // when its own last "." begins that text.
    const qsizetype dot = text.lastIndexOf(u'.');
    // "Movie.en.srt" leaves ".srt". A name without a dot leaves an empty text, which equals no
    // suffix.
    const QStringView extension = dot < 0 ? QStringView() : text.mid(dot);
    const auto endsWith = [&](const QString& suffix) { return extension.size() == suffix.size() && extension.compare(suffix, cs) == 0; };
    if (isNegligible(text, cs))
        return true;
    if (std::any_of(std::begin(kIgnoredSuffixes), std::end(kIgnoredSuffixes), endsWith))
        return true;
    // Written only for a name that is not refused; after a true result the caller's flag still has
    // its old value.
    if (getIsSequence)
        *getIsSequence = std::any_of(std::begin(kSequenceSuffixes), std::end(kSequenceSuffixes), endsWith);
    return false;
}

bool isNetworkPath(const QString& path)
{
    return path == QLatin1String("Network") || path == QLatin1String("Network/") || path == QLatin1String("/Network")
        || path == QLatin1String("/Network/");
}

bool isTabooSystemPath(const QString& path)
{
    // Compares the whole text: "/opt" is refused, while "/opt/film.mkv" is not.
    return std::find(std::begin(kSystemPaths), std::end(kSystemPaths), path) != std::end(kSystemPaths);
}

bool isBlacklistedPath(const QString& path)
{
    // Reads the settings and prepares all entries on each call. A loop over many paths should
    // build one matcher and pass it to itemPathWithBasePath.
    return PMBlacklistMatcher::fromUserDefaults().matches(path);
}

namespace {

QString caseFolded(QStringView text)
{
    // Folds one UTF-16 unit to exactly one unit, so the length never changes. The table is indexed
    // by any unit value and must therefore cover all 65536.
    const char16_t* fold = PMCaseFoldTable();
    QString folded(text.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(folded.data());
    const char16_t* in = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = fold[in[i]];
    return folded;
}

} // namespace

PMBlacklistMatcher::PMBlacklistMatcher(const QStringList& entries)
{
    // Sorts entries by how they match: "=~/Films/A*" is an exact path, star included; "/films/old"
    // goes into the set that ignores case; "*.part" is kept as a pattern. The two sets need one
    // lookup each, however long the list is.
    for (const QString& entry : entries) {
        if (entry.isEmpty())
            continue;
        if (entry.startsWith(u'=')) {
            const QString literal = platform::stringByExpandingTildeInPath(entry.mid(1));
            // Stored in composed form, so matches must also try the composed form of the path.
            if (!literal.isEmpty())
                m_literalPaths.insert(literal.normalized(QString::NormalizationForm_C));
            continue;
        }
        PMWildcardPattern pattern = PMPreparedWildcardPattern(platform::stringByExpandingTildeInPath(entry));
        if (pattern.hasWildcard)
            m_wildcards.push_back(std::move(pattern));
        else
            m_caselessPaths.insert(caseFolded(pattern.literal));
    }
}

PMBlacklistMatcher PMBlacklistMatcher::fromUserDefaults()
{
    // A missing list gives an empty matcher, which matches nothing; entries that are not strings
    // are skipped.
    QStringList entries;
    if (const platform::ArrayPtr list = prefs::get(prefs::keys::Blacklist))
        for (const platform::Value& entry : *list)
            if (entry.isString())
                entries.append(entry.string());
    return PMBlacklistMatcher(entries);
}

bool PMBlacklistMatcher::matches(const QString& path) const
{
    if (isEmpty())
        return false;
    // The cheaper tests come first. The path is looked up as it stands, and is composed only when
    // that fails.
    if (!m_literalPaths.isEmpty() && (m_literalPaths.contains(path) || m_literalPaths.contains(path.normalized(QString::NormalizationForm_C))))
        return true;
    if (!m_caselessPaths.isEmpty() && m_caselessPaths.contains(caseFolded(path)))
        return true;
    if (m_wildcards.empty())
        return false;
    // The text is prepared once and shared by all patterns.
    const QString prepared = PMPreparedWildcardText(path);
    for (const PMWildcardPattern& pattern : m_wildcards)
        if (PMMatchesPreparedWildcard(path, prepared, pattern))
            return true;
    return false;
}

QString blacklistEntryForPath(const QString& path)
{
    // The "=" makes the entry literal, so a "*" in a file name does not act as a wildcard when the
    // entry is read back.
    return u'=' + platform::stringByAbbreviatingWithTildeInPath(path);
}

bool matchesBlacklistEntry(const QString& path, const QString& entry)
{
    // Tests a single entry without building a matcher. The "=" form has to keep the meaning it has
    // in the PMBlacklistMatcher constructor.
    if (entry.isEmpty())
        return false;
    if (entry.startsWith(u'=')) {
        // A path is the same file only with the same text (after composition): names that
        // differ in letter case or contain "*" are other files.
        const QString literal = platform::stringByExpandingTildeInPath(entry.mid(1));
        return !literal.isEmpty() && (path == literal || path.normalized(QString::NormalizationForm_C) == literal.normalized(QString::NormalizationForm_C));
    }
    return matchesWildcardQuery(path, platform::stringByExpandingTildeInPath(entry));
}

namespace {

// The extension test of the whitelist alone; an empty or missing list allows everything.
bool hasWhitelistedExtension(const QString& nameOrPath)
{
    const platform::ArrayPtr list = prefs::get(prefs::keys::Whitelist);
    if (!list || list->isEmpty())
        return true;
    QString extension = extensionOf(nameOrPath);
    if (extension.isEmpty())
        extension = QStringLiteral("_ . _"); // only a pattern such as "*" lets it through
    for (const platform::Value& entry : *list) {
        if (!entry.isString())
            continue;
        QString pattern = entry.string();
        // ".mkv" and "mkv" mean the same. An entry of "." alone becomes empty and is skipped
        // below.
        if (pattern.startsWith(u'.'))
            pattern.remove(0, 1);
        if (pattern.isEmpty())
            continue;
        if (matchesWildcardQuery(extension, pattern))
            return true;
    }
    // A list holding nothing but unusable entries ends here and allows no name, unlike an empty
    // list, which allows all.
    return false;
}

} // namespace

bool isWhitelistedFilename(const QString& nameOrPath)
{
    if (hasWhitelistedExtension(nameOrPath))
        return true;
    // The disk is asked only when the extension is not allowed. Plain folders pass so that their
    // contents can be reached; packages do not.
    return isFolderPath(nameOrPath) && !isPackagePath(nameOrPath);
}

bool isFolderPath(const QString& path)
{
    return platform::fileStatus(path).isFolder;
}

bool isPackagePath(const QString& path)
{
    // The name first: only a name that a package can have is worth asking the disk about.
    const QString name = lastComponent(path);
    // These two names are compared with their exact letter case. With the setting on they are no
    // packages and count as ordinary folders.
    if (name == QLatin1String("AVCHD") || name == QLatin1String("BDMV"))
        return isFolderPath(path) && !prefs::get(prefs::keys::IgnoreAVCHDBundles);
    const QString extension = extensionOf(path).toLower();
    return !extension.isEmpty() && std::find(std::begin(kPackageExtensions), std::end(kPackageExtensions), extension) != std::end(kPackageExtensions)
           && isFolderPath(path);
}

bool isAnimatedImagePathExtension(const QString& extension)
{
    // Expects a lower-case extension without its dot; isAnimatedImageURL lowers it first. The name
    // alone decides, so a still PNG also counts.
    return extension == QLatin1String("gif") || extension == QLatin1String("png") || extension == QLatin1String("webp");
}

bool isAnimatedImageURL(const QString& path)
{
    return isAnimatedImagePathExtension(extensionOf(path).toLower());
}

bool hasSameLowercaseStringAsString(const QString& string, const QString& other)
{
    // A null text equals nothing, not even another null one, while an empty text equals an empty
    // string.
    if (other.isNull())
        return false;
    return string.compare(other, Qt::CaseInsensitive) == 0;
}

std::optional<QString> itemPathWithBasePath(const QString& name, const QString& basePath, bool* isSequence, bool checkWhitelist,
                                            bool checkBlacklist, const PMBlacklistMatcher* blacklist)
{
    if (name.isEmpty())
        return std::nullopt;
    bool sequence = isSequence ? *isSequence : false;
    if (isTabooFilenameOrSequence(name, &sequence))
        return std::nullopt;
    // Set before the path is checked, so the caller's flag can change even when no path is
    // returned.
    if (isSequence)
        *isSequence = sequence;
    QString path = name;
    // Adds a slash only where the base lacks one: "/" and "a" give "/a". Without a base the name
    // itself is the path.
    if (!basePath.isEmpty())
        path = basePath.endsWith(u'/') ? basePath + name : basePath + u'/' + name;
    if (isNetworkPath(path) || isTabooSystemPath(path))
        return std::nullopt;
    // A matcher passed in saves reading the settings again for each name.
    if (checkBlacklist && (blacklist ? blacklist->matches(path) : isBlacklistedPath(path)))
        return std::nullopt;
    if (!checkWhitelist)
        return path;
    // Looks at the name only, so a file of an allowed kind is accepted without asking the disk
    // whether it exists.
    if (hasWhitelistedExtension(name))
        return path;
    // A folder to descend into; a file or package of another kind is not wanted.
    if (isFolderPath(path) && !isPackagePath(path))
        return path;
    return std::nullopt;
}

void setSequencePartNameComparison(PMNameComparison comparison)
{
    // A comparison already running keeps its own copy; the new one applies from the next pair of
    // names, even in the middle of a sort.
    std::lock_guard lock(g_comparisonMutex);
    g_comparison = std::move(comparison);
}

std::optional<QStringList> sequencePaths(const QString& folderPath)
{
    // Nothing means the path is no absolute path of a package, as for a plain folder. A package of
    // another kind, such as "/a/Tool.app", gives an empty list instead.
    if (!folderPath.startsWith(u'/') || !isPackagePath(folderPath))
        return std::nullopt;
    bool sequence = false;
    if (isTabooFilenameOrSequence(lastComponent(folderPath), &sequence) || !sequence)
        return QStringList();
    QStringList names = platform::folderEntryNames(folderPath);
    const bool withExtensions = prefs::get(prefs::keys::ShowFileExtensions);
    // Sorts by the names as shown. With the built-in comparison "Clip 2.avi" precedes "Clip.mkv"
    // when extensions count, since a blank is less than a dot; without them "Clip" comes first.
    const auto sortName = [&](const QString& name) {
        if (withExtensions)
            return name;
        QString base;
        platform::splitPathExtension(name, &base, nullptr);
        return base;
    };
    // Stable, because names that differ only in a hidden extension compare as equal and then keep
    // the order of the folder listing.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return compareNames(sortName(a), sortName(b)) < 0; });
    QStringList paths;
    for (const QString& name : names) {
        // The whitelist and blacklist are not applied to parts, but refused names such as hidden
        // files and subtitles are still left out.
        const std::optional<QString> path = itemPathWithBasePath(name, folderPath, nullptr, false, false);
        // Parts are files: folders, and links to nothing or to themselves, are left out.
        if (path && platform::fileStatus(*path).isFile)
            paths.append(*path);
    }
    return paths;
}
