// Where a record's file is: URL, path, bookmark, missing and moving state, location texts,
// finding a file that moved, the organised folder layout and the application that opens it.
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Queues.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/NSFileManager+PMHelpManager.h"
#include "foundation/NSString+PMHelpManager.h"
#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/NSString+PMHelpManagerIcons.h"
#include "foundation/NSString+PMHelpManagerMatching.h"
#include "foundation/PMFunctions.h"
#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMLibraryFileRules.h"
#include "platform/Paths.h"
#include "platform/Applications.h"
#include "platform/FileManager.h"
#include "platform/Format.h"
#include "platform/RegularExpression.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtGui/QPixmap>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtGui/QClipboard>
#include <QtGui/QIcon>
#include "platform/Alert.h"

using platform::Value;

namespace {

// FileSearchSettings::current() has to call this as ::debugLog(), because inside that class the
// field debugLog hides the free function. The same holds for libraryPaths() below.
bool debugLog()
{
    return prefs::get(prefs::keys::PMDebugLog);
}

// Gives an empty list while no libraryPaths callback is installed in the shared services; a file
// search then has no library folder to look in.
QStringList libraryPaths()
{
    auto& services = PMMovieRepresentationServices::shared();
    return services.libraryPaths ? services.libraryPaths() : QStringList();
}

// A folder name made safe: no separators, no "." or "..", within the length a file
// system allows.
QString safeComponent(const QString& name)
{
    QString component = cleanFilename(name);
    // An empty answer tells the callers to put "Untitled" in its place, so a container named ".."
    // becomes a folder called "Untitled" and not a step up to the parent folder.
    if (component == QStringLiteral(".") || component == QStringLiteral(".."))
        component.clear();
    return component;
}

} // namespace

// ---- Location

QUrl PMMovieRepresentationPrototype::URL() const
{
    const PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    // The URL is made on the first ask and stays with the record from then on. While m_hasURL is
    // false the path must be set, since it is dereferenced here without a test.
    if (!o.m_hasURL) {
        o.m_URL = QUrl::fromLocalFile(*o.m_path);
        o.m_hasURL = true;
    }
    return o.m_URL;
}

// No bookmark (nullopt) asks setURLWithBookmark() to make one from the new path. An empty
// QByteArray would mean something else: it is stored as it is.
void PMMovieRepresentationPrototype::setURL(const QUrl& url)
{
    setURLWithBookmark(url, std::nullopt);
}

// Works in two locked steps. The first puts the new URL in place and drops what was derived from
// the old one; the second stores the bookmark. Between them the lock is free, because path() locks
// for itself and making a bookmark should not hold up other readers of the record.
void PMMovieRepresentationPrototype::setURLWithBookmark(const QUrl& url, const std::optional<QByteArray>& bookmark)
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        o.m_URL = url;
        o.m_hasURL = true;
        // With the path reset, path() derives it again from the new URL. Left in place it would go
        // on answering the old location.
        o.m_path.reset();
        o.m_bookmark.clear();
        // Viewer rules are matched against the URL string, so an application worked out for the
        // old URL may not fit the new one.
        if (PMMovieRepresentationOriginal::RareState* rare = o.rareIfAny())
            rare->applicationPath.reset();
        o.invalidateSearchTextLocked();
    }
    const QString newPath = path();
    // Three cases: a bookmark that was handed in is used unchanged, an item without a local path
    // gets an empty one, and a local file gets one made from its new path.
    const QByteArray bookmarkData = bookmark ? *bookmark : newPath.isEmpty() ? QByteArray() : PMBookmarkDataFromPath(newPath);
    {
        std::lock_guard lock(o.m_mutex);
        o.m_bookmark.set(bookmarkData, o.knownPathLocked());
    }
    invalidateDisplayNameRecursively();
}

// Derived from the URL once and then kept. The answer is empty for a URL that is not a local file,
// and canMove(), locationKey(), readableLocation() and icon() take that empty text as the sign of
// an item without a file. Local paths are cleaned, so "/a/../b.mov" is kept as "/b.mov".
QString PMMovieRepresentationPrototype::path()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    if (!o.m_path)
        // The bytes of a file name that is not UTF-8 are kept (platform/Paths.h).
        o.m_path = o.m_URL.isLocalFile() ? QDir::cleanPath(platform::pathFromFileURL(o.m_URL)) : QString();
    return *o.m_path;
}

// Answers the bookmark held, or makes one from the path when there is none. The making happens
// outside the lock, so two threads may both do it.
QByteArray PMMovieRepresentationPrototype::bookmark()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        if (!o.m_bookmark.isEmpty())
            return o.m_bookmark.bytes(o.knownPathLocked());
    }
    const QString p = path();
    const QByteArray data = p.isEmpty() ? QByteArray() : PMBookmarkDataFromPath(p);
    std::lock_guard lock(o.m_mutex);
    // Looked at again because another thread may have stored a bookmark in the meantime; that one
    // is kept and the one made here is dropped.
    if (o.m_bookmark.isEmpty())
        o.m_bookmark.set(data, o.knownPathLocked());
    return o.m_bookmark.bytes(o.knownPathLocked());
}

// Unlike bookmark(), this does not make a missing bookmark: it gives what the record holds, which
// may be empty, and so suits a const caller.
QByteArray PMMovieRepresentationPrototype::storedBookmark() const
{
    const PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    return o.m_bookmark.bytes(o.knownPathLocked());
}

// Changes the bookmark alone and leaves URL and path as they are. To change the place together
// with its bookmark, use setURLWithBookmark().
void PMMovieRepresentationOriginal::setBookmark(const QByteArray& bookmark)
{
    std::lock_guard lock(m_mutex);
    m_bookmark.set(bookmark, knownPathLocked());
}

bool PMMovieRepresentationPrototype::isMissing() const
{
    const PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    return o.m_isMissing;
}

bool PMMovieRepresentationPrototype::isMissingVolume() const
{
    const PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    return o.m_isMissingVolume;
}

// Both flags change under one lock, so no reader that takes the lock sees one new and one old.
// Images are asked for again only on the step from missing to present; calling this with false on
// a record that was present has no such effect.
void PMMovieRepresentationPrototype::setMissing(bool missing, bool volumeMissing)
{
    PMMovieRepresentationOriginal& o = original();
    bool foundAgain = false;
    {
        std::lock_guard lock(o.m_mutex);
        // Must be worked out before the next line overwrites the old state.
        foundAgain = o.m_isMissing && !missing;
        o.m_isMissing = missing;
        o.m_isMissingVolume = volumeMissing;
    }
    if (foundAgain)
        retryImageLoading();
}

// A load that found no file left the pending marker in the poster slot: with the file back
// (found again, or done moving) the next view asks again.
void PMMovieRepresentationPrototype::retryImageLoading()
{
    PMMovieRepresentationOriginal& o = original();
    // The pending marker is changed on the main thread: at once when already there, otherwise by a
    // block sent to it.
    if (platform::isMainThread()) {
        o.m_posterImagePending = false;
        return;
    }
    // The record may be released before the main thread gets to the block. A weak pointer neither
    // keeps it alive nor lets the block touch a dead record.
    std::weak_ptr<PMMovieRepresentationOriginal> weak = o.sharedOriginal();
    platform::dispatchAsyncMain([weak] {
        if (auto record = weak.lock())
            record->m_posterImagePending = false;
    });
}

// The state lives in the user settings as the key "Moving", which is removed and not set to false
// when the move ends.
void PMMovieRepresentationPrototype::setIsMoving(bool moving)
{
    if (moving) {
        setNumberWithBool(*userSettings(), true, QStringLiteral("Moving"));
    } else if (isMoving()) {
        // A move has really ended here, so a poster that could not be loaded during it gets
        // another chance.
        userSettings()->remove(QStringLiteral("Moving"));
        retryImageLoading();
    } else {
        // The key may be present with a false value, which isMoving() reports as not moving. It is
        // removed all the same, but no image is retried.
        userSettings()->remove(QStringLiteral("Moving"));
    }
}

bool PMMovieRepresentationPrototype::isMoving()
{
    return boolValueOfObjectForKey(userSettings(), QStringLiteral("Moving"));
}

bool PMMovieRepresentationPrototype::canPlay()
{
    return !isMissing() && !isMoving();
}

bool PMMovieRepresentationPrototype::canMove()
{
    return !isExternalMediaItem() && !path().isEmpty();
}

// Fully encoded text, which is also what applicationPath() matches the viewer rules against: a
// space in a file name meets a pattern there as "%20".
QString PMMovieRepresentationPrototype::URLString()
{
    return URL().toString(QUrl::FullyEncoded);
}

// A path in the home folder is shortened to begin with "~", so the key stays the same when the
// home folder has another path. Items without a path use their URL.
QString PMMovieRepresentationPrototype::locationKey()
{
    const QString p = path();
    return p.isEmpty() ? URLString() : platform::stringByAbbreviatingWithTildeInPath(p);
}

QString PMMovieRepresentationPrototype::filenameExtension()
{
    // A local file's own path, not a URL made for it (which would stay with the record).
    // Read in place: every name made asks for it.
    const QString localPath = path();
    const QString fullPath = localPath.isEmpty() ? URL().path() : localPath;
    // Without a slash lastIndexOf() gives -1, and adding 1 takes the whole text. For
    // "/Movies/a.b/clip.mov" the name is "clip.mov", so the dot in the folder name plays no part.
    const QStringView fileName = QStringView(fullPath).mid(fullPath.lastIndexOf(u'/') + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Covers both no dot at all (-1) and a leading dot (0): ".hidden" is a name without an
    // extension.
    if (dot <= 0)
        return {};
    const QStringView extension = fileName.mid(dot + 1);
    // A space after the last dot means the dot belongs to a title: "Vol. 2" has no extension,
    // while "Vol. 2.mov" has "mov".
    return extension.contains(u' ') ? QString() : extension.toString();
}

QString PMMovieRepresentationPrototype::readableLocation()
{
    const QString p = path();
    return p.isEmpty() ? URLString() : readablePathRepresentation(p);
}

QString PMMovieRepresentationPrototype::readableLocationPrefixedByDisplayNameIfDifferent()
{
    const QString location = readableLocation();
    const QString name = displayName();
    const QString last = stringByReplacingPercentEscapesIfNecessary(QFileInfo(URL().path()).fileName());
    const QString extension = filenameExtension();
    // The extra 1 is the dot: "clip.mov" has 8 characters, less 3 for "mov" and 1 for the dot
    // leaves "clip".
    const QString lastWithoutExtension = extension.isEmpty() ? last : last.left(last.size() - extension.size() - 1);
    // The location already ends in this name, with or without the extension, so putting it in
    // front would say it twice.
    if (name == last || name == lastWithoutExtension)
        return location;
    return platform::format("%@ — %@", name, location);
}

// ---- Application

namespace {

// Patterns of viewer rules whose matching ran past its time limit. Such a pattern costs that
// limit again for every record it is tried on (for all of them when the search texts are
// built), so it is left out until the program ends.
std::mutex gDroppedViewerPatternsMutex;
QSet<QString> gDroppedViewerPatterns;

bool isDroppedViewerPattern(const QString& pattern)
{
    std::lock_guard lock(gDroppedViewerPatternsMutex);
    return gDroppedViewerPatterns.contains(pattern);
}

void dropViewerPattern(const QString& pattern, const QString& error)
{
    {
        std::lock_guard lock(gDroppedViewerPatternsMutex);
        // Several threads can run into the limit on the same pattern. The later ones return here,
        // so the message is logged once per pattern, and it is logged after the lock is released.
        if (gDroppedViewerPatterns.contains(pattern))
            return;
        gDroppedViewerPatterns.insert(pattern);
    }
    PMLog("ignoring the viewer rule matching <%@> until the next start: %@", pattern, error);
}

} // namespace

// Takes the first answer from three sources: the cached value, the record's own "Application
// Path", and the viewer rules in their order. An empty result means that no special application
// was found. The rules run without the record's lock, as they call other getters and may take
// long.
QString PMMovieRepresentationPrototype::applicationPath()
{
    PMMovieRepresentationOriginal& o = original();
    {
        std::lock_guard lock(o.m_mutex);
        // An empty string held in the optional is a known answer too; only an unset optional leads
        // to the search below.
        if (const std::optional<QString>& known = o.rareOrEmpty().applicationPath)
            return *known;
    }
    QString result;
    const Value stored = userSettings()->value(QStringLiteral("Application Path"));
    if (stored.isString() && !stored.string().isEmpty()) {
        // setApplicationPath() stores the path shortened with "~", so it is expanded here. A
        // stored choice keeps the viewer rules from being asked at all.
        result = platform::stringByExpandingTildeInPath(stored.string());
    } else if (auto& rulesOf = PMMovieRepresentationServices::shared().viewerRules) {
        const QString urlString = URLString();
        const platform::ArrayPtr rules = rulesOf();
        for (const Value& v : rules ? *rules : platform::Array()) {
            const platform::DictionaryPtr rule = v.dictionary();
            if (!rule)
                continue;
            QString pattern = rule->value(QStringLiteral("Match")).isString() ? rule->value(QStringLiteral("Match")).string() : QString();
            // "Match" goes first. The "Extensions" text is turned into a pattern only when "Match"
            // is absent or empty.
            if (pattern.isEmpty() && rule->value(QStringLiteral("Extensions")).isString())
                pattern = extensionMatchingQuery(rule->value(QStringLiteral("Extensions")).string()).value_or(QString());
            // A rule that gives no pattern is passed over. An empty expression would match every
            // URL and so claim every record.
            if (pattern.isEmpty() || isDroppedViewerPattern(pattern))
                continue;
            const platform::RegularExpressionPtr expression = caseInsensitiveRegularExpression(pattern);
            if (!expression)
                continue;
            QString matchError;
            // False stands for both no match and a match that broke off; only the error text tells
            // them apart. A pattern is dropped for an error, not for failing to match.
            if (!expression->firstMatch(urlString, nullptr, 0, false, &matchError)) {
                if (!matchError.isEmpty())
                    dropViewerPattern(pattern, matchError);
                continue;
            }
            const QString open = rule->value(QStringLiteral("Open")).isString() ? rule->value(QStringLiteral("Open")).string() : QString();
            // A desktop entry: by its path, its ID or its name; never a program to run. A
            // rule naming nothing installed falls through.
            if (open.contains(u'/')) {
                if (!open.endsWith(QLatin1String(".desktop")))
                    continue;
                result = platform::stringByExpandingTildeInPath(open);
                break;
            }
            platform::DesktopApplication app;
            // The name is tried as given and then with the suffix, so "player" also finds
            // "player.desktop".
            if (!open.isEmpty()
                && (platform::getDesktopApplication(open, &app) || platform::getDesktopApplication(open + QStringLiteral(".desktop"), &app))
                && !app.path.isEmpty()) {
                result = app.path;
                break;
            }
            // Last resort: the name shown for an installed application, compared without regard to
            // case.
            for (const platform::DesktopApplication& candidate : platform::allApplications())
                if (candidate.name.compare(open, Qt::CaseInsensitive) == 0) {
                    result = candidate.path;
                    break;
                }
            // Leaves the rule loop once an application is found. With none found, the next rule
            // gets its turn.
            if (!result.isEmpty())
                break;
        }
    }
    std::lock_guard lock(o.m_mutex);
    // An empty result is stored as well, so a record that no rule fits does not run all the rules
    // again until its URL or its application is changed.
    o.rare().applicationPath = result;
    // The search text takes the application only once it is known (working the rules out
    // there would run them for every record): it is made again with it.
    if (!result.isEmpty())
        o.invalidateSearchTextLocked();
    return result;
}

// An empty path removes the record's own choice and leaves the decision to the viewer rules again.
void PMMovieRepresentationPrototype::setApplicationPath(const QString& applicationPath)
{
    if (applicationPath.isEmpty())
        userSettings()->remove(QStringLiteral("Application Path"));
    else
        userSettings()->setValue(QStringLiteral("Application Path"), platform::stringByAbbreviatingWithTildeInPath(applicationPath));
    invalidateApplicationPath();
}

// Forgets the answer of applicationPath(), which is worked out anew at the next ask. The search
// text contains the application and has to go with it.
void PMMovieRepresentationPrototype::invalidateApplicationPath()
{
    PMMovieRepresentationOriginal& o = original();
    std::lock_guard lock(o.m_mutex);
    if (PMMovieRepresentationOriginal::RareState* rare = o.rareIfAny())
        rare->applicationPath.reset();
    o.invalidateSearchTextLocked();
}

// ---- Icon

QIcon PMMovieRepresentationPrototype::icon()
{
    const QString p = path();
    // Items without a local file get a theme icon; the second name is the fallback for themes that
    // lack the first.
    if (p.isEmpty())
        return QIcon::fromTheme(QStringLiteral("applications-internet"), QIcon::fromTheme(QStringLiteral("network-workgroup")));
    // The application that opens the item shows its own icon; else the file type's.
    const QString application = applicationPath();
    platform::ImagePtr image = application.isEmpty() ? nullptr : cachedIconFromPath(application);
    if (!image)
        image = cachedIconFromExtension(QFileInfo(p).suffix());
    if (!image)
        return QIcon();
    // Both caches keep their images for the whole process, so their icons are kept as well
    // (main thread only, as all views are).
    static QHash<const platform::Image*, QIcon> icons;
    // The key is the image's address. That holds only because the caches keep their images: were
    // one freed, a new image at the same address would get the old icon.
    auto it = icons.constFind(image.get());
    if (it == icons.constEnd()) {
        QPixmap pixmap = QPixmap::fromImage(image->pixels());
        // An image of 64 pixels shown at a width of 32 gets the ratio 2. The test for a positive
        // width avoids a division by zero.
        pixmap.setDevicePixelRatio(image->size().width() > 0 ? image->pixels().width() / image->size().width() : 1.0);
        it = icons.insert(image.get(), QIcon(pixmap));
    }
    return *it;
}

// ---- Web address and file manager

bool PMMovieRepresentationPrototype::setOriginalURLFileAttributes()
{
    const Value original = userSettings()->value(QStringLiteral("Original URL"));
    // Needs both a stored web address and a local file to write it to; with either missing,
    // nothing is written and the answer is false.
    if (!original.isString() || original.string().isEmpty() || path().isEmpty())
        return false;
    return setSourceURLString(path(), original.string(), true);
}

bool PMMovieRepresentationPrototype::openOriginalURL()
{
    const Value original = userSettings()->value(QStringLiteral("Original URL"));
    if (original.isString()) {
        // A saved library is outside input: only web addresses are opened from it.
        const QUrl url(original.string(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")))
            return platform::openURLWithDefaultHandler(url);
    }
    // Reached when no text is stored, when it does not parse strictly, or when its scheme is
    // another one, such as "ftp". The record's own URL is opened then. A web address that fails to
    // open does not come here.
    return URL().isValid() && platform::openURLWithDefaultHandler(URL());
}

bool PMMovieRepresentationPrototype::copyOriginalURL()
{
    const Value original = userSettings()->value(QStringLiteral("Original URL"));
    // Without a stored address the record's current URL is copied, which for a local file is its
    // "file:" URL.
    const QString text = original.isString() && !original.string().isEmpty() ? original.string() : URLString();
    if (copyToPasteboardAsURL(text, true))
        return true;
    platform::beep();
    return false;
}

bool PMMovieRepresentationPrototype::showInFinder()
{
    const QString p = path();
    // An item without a path fails in the same way as one the file manager cannot show: log, beep
    // and false.
    if (!p.isEmpty() && platform::revealInFileManager({p}))
        return true;
    PMLog("cannot reveal <%@>", displayName());
    platform::beep();
    return false;
}

bool PMMovieRepresentationPrototype::promptForURL()
{
    auto& services = PMMovieRepresentationServices::shared();
    const QUrl chosen = services.chooseFile ? services.chooseFile(QStringLiteral("Locate File"), QStringLiteral("Select File")) : QUrl();
    // A cancelled dialog and a missing chooser callback both end here, before anything in the
    // record is changed.
    if (!chosen.isValid() || chosen.isEmpty())
        return false;
    auto baseName = [](const QUrl& url) {
        const QString name = stringByReplacingPercentEscapesIfNecessary(QFileInfo(url.path()).fileName());
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot > 0 ? name.left(dot) : name;
    };
    // Read before setURL() below, after which URL() answers the chosen file.
    const QString oldName = baseName(URL());
    const Value stored = userSettings()->value(QStringLiteral("Name"));
    // Keeps the name the user knows when it came from the file name alone. A record shown as
    // "Holiday" that is pointed to "DSC01.mov" is given "Holiday" as its own name. This is left
    // out when names are determined automatically, when a name is already stored, or when names
    // come from metadata.
    if (!PMCachedSettings::determineNamesAutomatically && !(stored.isString() && !stored.string().isEmpty())
        && !prefs::get(prefs::keys::ImportMetadataName) && baseName(chosen) != oldName)
        setDisplayName(oldName);
    setURL(chosen);
    // Follows setURL() so that the image retry it sets off finds the new location.
    setMissing(false, false);
    updateCachedFileMetadataTags();
    if (services.updateLibraryAfterDelay)
        services.updateLibraryAfterDelay(0);
    return true;
}

// ---- Finding and placing files

PMMovieRepresentationPrototype::FileSearchSettings PMMovieRepresentationPrototype::FileSearchSettings::current()
{
    // Gathers all that searchedPath() needs to know from preferences and services, so that the
    // search itself works from its arguments.
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    FileSearchSettings settings;
    settings.libraryPaths = ::libraryPaths();
    // The preference is worded as a negative, hence the inversion.
    settings.useBookmarks = !defaults.boolForKey(prefs::keys::IgnoreBookmarksWhenFixingPaths);
    settings.simplifiedVolumeCache = defaults.boolForKey(prefs::keys::UseSimplifiedCacheForExternalVolumeFileChecks);
    settings.debugLog = ::debugLog();
    return settings;
}

// Searches with the current settings and, when a record is given, points it to a file found
// elsewhere. An empty answer means nothing was found; the record then keeps its old URL.
QString PMMovieRepresentationPrototype::fixedPath(const QString& path, const QString& relativePath, const QByteArray& bookmark,
                                                  PMMovieRepresentationPrototype* record)
{
    if (path.isEmpty())
        return {};
    const QString answer = searchedPath(path, relativePath, bookmark, FileSearchSettings::current());
    // An answer equal to the path means the file never moved. Calling setURL() for it would throw
    // away the bookmark and caches for nothing.
    if (!answer.isEmpty() && answer != path && record)
        record->setURL(QUrl::fromLocalFile(answer));
    return answer;
}

// Tries the path itself, then the bookmark, then the same relative place under every library
// folder, and stops at the first file that exists. It changes no record; fixedPath() does that.
QString PMMovieRepresentationPrototype::searchedPath(const QString& path, const QString& relativePath, const QByteArray& bookmark,
                                                     const FileSearchSettings& settings)
{
    if (path.isEmpty())
        return {};
    if (fileExistsAtPath(path, settings.simplifiedVolumeCache))
        return path;
    const bool volumeExists = volumeExistsForPath(path);
    QString answer;
    // A bookmark is followed only while the volume of the old path is present. Otherwise the
    // search goes on with the library folders.
    if (!bookmark.isEmpty() && volumeExists && settings.useBookmarks) {
        const std::optional<QString> resolved = PMPathFromBookmarkData(bookmark);
        // The old path is already known not to exist, so a bookmark that resolves to it says
        // nothing new.
        if (resolved && *resolved != path && fileExistsAtPath(*resolved, false)) {
            answer = *resolved;
            if (settings.debugLog)
                PMLog("[Debug] %@ moved to path: %@ (identified via bookmark)", QFileInfo(path).fileName(), answer);
        }
    }
    if (answer.isEmpty()) {
        const QStringList& libraries = settings.libraryPaths;
        QString relative = relativePath;
        if (relative.isEmpty()) {
            // With the volume gone, a relative path is not guessed from the old path; only one
            // handed in by the caller is searched for.
            if (!volumeExists)
                return {};
            for (const QString& library : libraries) {
                // A whole-component prefix: "/Movies" is no prefix of "/Movies2/a.mov".
                if (isEqualToOrChildOfPath(path, library) && path != library) {
                    // Leaves the relative path with its leading slash. For "/Movies/x/a.mov", both
                    // "/Movies" (7 characters) and "/Movies/" (8 less 1) cut at 7 and give
                    // "/x/a.mov".
                    relative = path.mid(library.endsWith(u'/') ? library.size() - 1 : library.size());
                    break;
                }
            }
            if (relative.isEmpty())
                return {};
        }
        if (!relative.startsWith(u'/'))
            relative.prepend(u'/');
        // A stored relative path that climbs out of a library folder is no candidate.
        if (relative.split(u'/').contains(QStringLiteral("..")))
            return {};
        for (const QString& library : libraries) {
            // Trailing slashes are cut because the relative part brings its own: "/Movies/" would
            // otherwise give "/Movies//x/a.mov", which no longer compares equal to the old path.
            QString base = library;
            while (base.size() > 1 && base.endsWith(u'/'))
                base.chop(1);
            const QString candidate = base + relative;
            // The same place under another library folder is the file, whatever its size
            // now (tags written into it change that).
            if (candidate == path || !fileExistsAtPath(candidate, false))
                continue;
            answer = candidate;
            if (settings.debugLog)
                PMLog("[Debug] %@ moved to path: %@ (found on a different satellite)", QFileInfo(path).fileName(), answer);
            break;
        }
    }
    return answer;
}

// Builds the folder for an item from the containers it lies in. The list is read from its end, so
// its last entry becomes the outermost folder: "Season 1", "Show" under "/Movies" gives
// "/Movies/Show/Season 1". An empty answer means no base, a folder that could not be made, or a
// result outside the base.
QString PMMovieRepresentationPrototype::folderPathForLibraryAncestors(const platform::ArrayPtr& ancestors, const QString& basePath,
                                                                     bool createFoldersIfNecessary)
{
    if (basePath.isEmpty())
        return {};
    QString base = QDir::cleanPath(basePath);
    if (createFoldersIfNecessary && !platform::makeFolders(base))
        return {};
    QString result = base;
    const qsizetype count = ancestors ? ancestors->count() : 0;
    for (qsizetype i = count - 1; i >= 0; --i) {
        PMLibraryContainer* ancestor = PMContainer(ancestors->at(i));
        if (!ancestor)
            continue;
        if (ancestor->isPellisSourceStorageSection())
            continue;
        // Containers with a top-level role give no folder of their own, with "Temporary" as the
        // one exception.
        if (!ancestor->topLevelRole().isEmpty() && ancestor->topLevelRole() != QStringLiteral("Temporary"))
            continue;
        QString name;
        // This name goes before the display name when it is stored as text and not empty.
        if (const Value ymd = ancestor->value(QStringLiteral("Year-Month-Day Name")); ymd.isString())
            name = ymd.string();
        if (name.isEmpty())
            name = ancestor->displayName();
        QString component = safeComponent(name);
        if (component.isEmpty())
            component = QStringLiteral("Untitled");
        result += u'/' + component;
        // The folders are made from the outside in. When one fails, those already made stay on the
        // disk.
        if (createFoldersIfNecessary && !platform::makeFolders(result))
            return {};
    }
    // Every component was made a single safe name, so the result lies in the base folder;
    // checked once more on the cleaned text.
    if (!isEqualToOrChildOfPath(QDir::cleanPath(result), base))
        return {};
    return result;
}

// Picks the base folder in three steps: the one that already contains the file, else one on the
// same volume, else the first in the list. The folders of the ancestors and the suggested file
// name are then added to it.
QString PMMovieRepresentationPrototype::suggestedPathForLibraryAncestors(const platform::ArrayPtr& ancestors, const QStringList& possibleBasePaths,
                                                                         QString* getBasePath, bool createFoldersIfNecessary)
{
    if (possibleBasePaths.isEmpty())
        return {};
    const QString p = path();
    QString base;
    if (!p.isEmpty()) {
        for (const QString& candidate : possibleBasePaths)
            if (isEqualToOrChildOfPath(p, candidate)) {
                base = candidate;
                break;
            }
        if (base.isEmpty()) {
            // Staying on the file's volume spares a move from having to copy the data. Volume
            // paths are compared in lower case.
            const QString volume = volumePathOrSlash(p).toLower();
            for (const QString& candidate : possibleBasePaths)
                if (volumePathOrSlash(candidate).toLower() == volume) {
                    base = candidate;
                    break;
                }
        }
    }
    if (base.isEmpty())
        base = possibleBasePaths.first();
    // Set before the folder is worked out, so the caller learns the base even when the answer
    // below is empty.
    if (getBasePath)
        *getBasePath = base;
    const QString folder = folderPathForLibraryAncestors(ancestors, base, createFoldersIfNecessary);
    if (folder.isEmpty())
        return {};
    const QString name = safeComponent(suggestedFilename());
    return folder + u'/' + (name.isEmpty() ? QStringLiteral("Untitled") : name);
}

QString PMMovieRepresentationPrototype::availablePathForLibraryAncestors(const platform::ArrayPtr& ancestors, const QStringList& possibleBasePaths,
                                                                         QString* getBasePath, bool* isFileMatch)
{
    // The last argument has the folders made on the disk, so asking for an available path is not a
    // pure question.
    const QString suggested = suggestedPathForLibraryAncestors(ancestors, possibleBasePaths, getBasePath, true);
    if (suggested.isEmpty())
        return {};
    const QString current = path();
    // The file is already where it belongs. Without this test its own presence would make the name
    // look taken.
    if (suggested == current) {
        if (isFileMatch)
            *isFileMatch = true;
        return suggested;
    }
    // The free-name search also finds the record's own file among the numbered names.
    return availablePathWithCurrentPath(suggested, current, isFileMatch);
}
