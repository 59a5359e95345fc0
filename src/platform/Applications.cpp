/*
 * Finds the desktop applications that open a file type and builds the command lines to start them.
 * Folders named by the XDG variables are scanned into a catalog of desktop entries and
 * mimeapps.list files, kept as a shared snapshot and rebuilt when the signature of those paths
 * changes. A lookup turns a file into a MIME type, walks that type and its ancestors nearest
 * first, and at each step asks for a configured default before other associations. Results are
 * copied out of the snapshot, so callers hold nothing that a rebuild could invalidate. Splitting
 * Exec lines and judging whether a file is runnable work without the catalog.
 */
#include "platform/Applications.h"
#include "platform/ThreadCache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMimeDatabase>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>

#include <mutex>

namespace platform {

namespace {

QMimeDatabase& mimeDatabase()
{
    static ThreadCache<QMimeDatabase> databaseByThread;
    return databaseByThread.get();
}

// Desktop entries and lists are small; anything larger is not one.
constexpr qint64 kMaximumEntrySize = 1024 * 1024;
// Depth 0 is the applications folder itself, so entries up to four subfolders down are read.
constexpr int kMaximumEntryDepth = 4;
// Counts each directory item looked at, not just .desktop files, and starts anew for each
// applications folder.
constexpr int kMaximumEntriesPerFolder = 20000;

// An unset, empty or relative value gives the fallback. Cleaning drops a trailing slash, so equal
// folders compare equal when duplicates are removed.
QString envPath(const char* name, const QString& fallback)
{
    const QString value = QString::fromLocal8Bit(qgetenv(name));
    return value.startsWith(u'/') ? QDir::cleanPath(value) : fallback;
}

// Relative items are dropped one by one: "/a/:b:/c" gives /a and /c. The fallback is used only
// when nothing is left.
QStringList envPaths(const char* name, const QStringList& fallback)
{
    QStringList result;
    for (const QString& p : QString::fromLocal8Bit(qgetenv(name)).split(u':', Qt::SkipEmptyParts))
        if (p.startsWith(u'/'))
            result.append(QDir::cleanPath(p));
    return result.isEmpty() ? fallback : result;
}

QString dataHome()
{
    return envPath("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"));
}

QStringList dataDirs()
{
    return envPaths("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
}

QString configHome()
{
    return envPath("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
}

QStringList configDirs()
{
    return envPaths("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
}

// Application folders, most important first.
QStringList applicationFolders()
{
    // The user's own folder comes first because collectEntries() keeps the first entry of an ID,
    // which lets a user's copy override a system one.
    QStringList folders{dataHome() + QStringLiteral("/applications")};
    for (const QString& d : dataDirs())
        folders.append(d + QStringLiteral("/applications"));
    // Keeps the first occurrence, so the order of precedence survives.
    folders.removeDuplicates();
    return folders;
}

// mimeapps.list files, most important first; desktop-specific ones before the general one.
QStringList mimeAppsLists()
{
    QStringList desktops;
    // The names become part of a file name, so those holding a slash or a dot are skipped.
    // "ubuntu:GNOME" leads to ubuntu-mimeapps.list and gnome-mimeapps.list, in that order.
    for (const QString& d : QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts))
        if (!d.contains(u'/') && !d.contains(u'.'))
            desktops.append(d.toLower());
    // Configuration folders go before data folders, and the user's before the system's in each
    // pair. associationsFor() and defaultFor() rely on this order to decide which list wins.
    QStringList folders{configHome()};
    folders += configDirs();
    folders.append(dataHome() + QStringLiteral("/applications"));
    for (const QString& d : dataDirs())
        folders.append(d + QStringLiteral("/applications"));
    QStringList lists;
    for (const QString& folder : folders) {
        for (const QString& desktop : desktops)
            lists.append(folder + u'/' + desktop + QStringLiteral("-mimeapps.list"));
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    lists.removeDuplicates();
    return lists;
}

bool readSmallFile(const QString& path, QByteArray* out)
{
    QFile f(path);
    // The size is checked before reading, and then one byte more than the limit is asked for,
    // which catches a file that grew meanwhile or reports a size of 0. In that last case *out is
    // filled although the result is false.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaximumEntrySize)
        return false;
    *out = f.read(kMaximumEntrySize + 1);
    return out->size() <= kMaximumEntrySize;
}

// Parses "key=value" lines of an ini-style file into groups; comments and blank lines are skipped.
using Group = QHash<QString, QString>;
QHash<QString, Group> parseIni(const QByteArray& bytes)
{
    // Values are stored still escaped; callers unescape the fields that need it. A group that
    // appears twice is merged, with the earlier value of a key winning.
    QHash<QString, Group> groups;
    QString current;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        // Only the first equals sign splits, so "Exec=a --b=c" keeps "a --b=c" as its value. Lines
        // without a key, or before the first group header, are dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || current.isEmpty())
            continue;
        Group& group = groups[current];
        const QString key = line.left(eq).trimmed();
        if (!group.contains(key)) // the first occurrence counts
            group.insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

// Desktop-entry escapes in values: \s, \n, \t, \r and \\.
QString unescapeValue(const QString& value)
{
    if (!value.contains(u'\\'))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        // Takes both characters at once, so the second half of "\\" cannot start another escape.
        // Exec is unescaped twice: "\\$" inside quotes becomes "\$" here, and execWords() then
        // makes it "$".
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        default: out += c; out += n; break; // kept for the field's own rules (Exec quoting)
        }
    }
    return out;
}

// The Name for the user's language ("Name[de_AT]", then "Name[de]"), else the plain one.
QString localizedValue(const QHash<QString, QString>& group, const QString& key)
{
    const QString locale = QLocale().name(); // "de_AT"
    const QString language = locale.section(u'_', 0, 0);
    for (const QString& candidate : {locale, language}) {
        const auto it = group.find(key + u'[' + candidate + u']');
        // An empty translation counts as none, so the search moves on to the language alone and
        // then to the plain key.
        if (it != group.end() && !it->isEmpty())
            return unescapeValue(*it);
    }
    return unescapeValue(group.value(key));
}

QStringList splitList(const QString& value)
{
    QStringList result;
    // Lists usually end in a semicolon; skipping empty parts makes "video/mp4;audio/mpeg;" two
    // items, not three.
    for (const QString& part : value.split(u';', Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (!item.isEmpty())
            result.append(item);
    }
    return result;
}

// The content of one mimeapps.list file: canonical MIME type to desktop IDs, in the order the file
// prefers them.
struct MimeAppsList {
    QHash<QString, QStringList> defaults, added, removed;
};

// A snapshot that is filled once and then shared as const. indexById holds positions rather than
// pointers, because the vector moves its elements as it grows; the applications must not be
// reordered afterwards. The lists stand in order of precedence.
struct Catalog {
    QStringList signature; // folders and files with their modification times
    std::vector<DesktopApplication> applications; // by precedence, each ID once
    QHash<QString, qsizetype> indexById;
    std::vector<MimeAppsList> lists;
};

// Adds a folder's entries to the catalog, going down into subfolders. The seen set is shared by
// all applications folders, so what was read earlier wins; the budget is shared by one folder and
// its subfolders.
void collectEntries(const QString& folder, const QString& prefix, int depth, Catalog* catalog, QSet<QString>* seen, int* budget)
{
    if (depth > kMaximumEntryDepth)
        return;
    // Sorting by name makes the order of applications the same on each scan, and with it the order
    // in which they are offered.
    const QFileInfoList infos = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : infos) {
        // Once spent, the count stays negative, so the callers up the recursion stop at their next
        // item too.
        if (--*budget < 0)
            return;
        if (info.isDir()) {
            // Linked folders are not entered, so a link to a parent cannot make the scan go round.
            // A subfolder becomes part of the ID: "kde/foo.desktop" is "kde-foo.desktop".
            if (!info.isSymLink())
                collectEntries(info.filePath(), prefix + info.fileName() + u'-', depth + 1, catalog, seen, budget);
            continue;
        }
        if (!info.fileName().endsWith(QLatin1String(".desktop")))
            continue;
        const QString id = prefix + info.fileName();
        if (seen->contains(id))
            continue;
        seen->insert(id); // a hidden or broken entry still masks entries of the same ID below it
        DesktopApplication app;
        if (readDesktopEntry(info.filePath(), id, &app)) {
            // The size before push_back() is the index the entry is about to get.
            catalog->indexById.insert(id, qsizetype(catalog->applications.size()));
            catalog->applications.push_back(std::move(app));
        }
    }
}

QStringList currentSignature()
{
    QStringList signature{QLocale().name()}; // names are read in the user's language
    const auto stamp = [&](const QString& path) {
        // A missing path is stamped "-", so its later appearance changes the signature as well.
        // Adding, removing or renaming an entry changes its folder's time.
        const QFileInfo info(path);
        signature.append(path + u'@' + (info.exists() ? QString::number(info.lastModified().toMSecsSinceEpoch()) + u'/' + QString::number(info.size())
                                                    : QStringLiteral("-")));
    };
    for (const QString& folder : applicationFolders()) {
        stamp(folder);
        // Subfolders change their own times; one level is what installers use.
        for (const QString& sub : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            stamp(folder + u'/' + sub);
    }
    for (const QString& list : mimeAppsLists())
        stamp(list);
    return signature;
}

// Guards the g_catalog pointer alone. A published Catalog is not changed any more, so readers use
// their own shared_ptr without the lock, and an old snapshot lives until its last reader lets go.
std::mutex g_catalogMutex;
std::shared_ptr<const Catalog> g_catalog;

std::shared_ptr<const Catalog> catalog()
{
    // Taken before the scan on purpose: if something changes while the folders are read, the
    // stored signature is the older one and the next call rebuilds. Taken afterwards, it could
    // hide that change.
    const QStringList signature = currentSignature();
    // Held during the rebuild, so that threads arriving meanwhile wait for the result instead of
    // scanning the same folders again.
    std::lock_guard lock(g_catalogMutex);
    if (g_catalog && g_catalog->signature == signature)
        return g_catalog;
    auto fresh = std::make_shared<Catalog>();
    fresh->signature = signature;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders()) {
        int budget = kMaximumEntriesPerFolder;
        collectEntries(folder, QString(), 0, fresh.get(), &seen, &budget);
    }
    for (const QString& path : mimeAppsLists()) {
        QByteArray bytes;
        // Most of the possible lists do not normally exist. Those that can be read keep their
        // order of precedence.
        if (!readSmallFile(path, &bytes))
            continue;
        const QHash<QString, Group> groups = parseIni(bytes);
        MimeAppsList list;
        const auto fill = [&](const char* groupName, QHash<QString, QStringList>* into) {
            const Group group = groups.value(QString::fromLatin1(groupName));
            for (auto it = group.begin(); it != group.end(); ++it) {
                // Lists may name a type by an alias: file it under the canonical name.
                const QMimeType type = mimeDatabase().mimeTypeForName(it.key());
                // An unknown type is kept in lower case, the same form typeChain() gives it, so
                // the lookup still finds it. IDs are appended rather than assigned because an
                // alias and the canonical name may both occur in one file.
                const QString key = type.isValid() ? type.name() : it.key().toLower();
                (*into)[key] += splitList(it.value());
            }
        };
        fill("Default Applications", &list.defaults);
        fill("Added Associations", &list.added);
        fill("Removed Associations", &list.removed);
        fresh->lists.push_back(std::move(list));
    }
    g_catalog = fresh;
    return fresh;
}

// The type and the types it inherits from, nearest first.
QStringList typeChain(const QString& mimeType)
{
    // For text/csv the chain is text/csv, text/plain, application/octet-stream, so a plain text
    // editor can be found when nothing names CSV. A type the database does not know stands alone,
    // in lower case.
    const QMimeType type = mimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return {mimeType.toLower()};
    QStringList chain{type.name()};
    for (const QString& parent : type.allAncestors())
        if (!chain.contains(parent))
            chain.append(parent);
    return chain;
}

// Whether the entry declares the type: 2 by its name or an alias, 1 by a "major/*"
// family, 0 not at all.
int entryHandles(const DesktopApplication& app, const QString& type)
{
    int match = 0;
    for (const QString& declared : app.mimeTypes) {
        if (declared.compare(type, Qt::CaseInsensitive) == 0)
            return 2;
        if (declared.endsWith(QLatin1String("/*"))) {
            if (type.startsWith(declared.chopped(1), Qt::CaseInsensitive))
                match = 1;
            continue;
        }
        // A declared alias ("video/x-matroska" for "video/matroska") counts as the type.
        const QMimeType canonical = mimeDatabase().mimeTypeForName(declared);
        if (canonical.isValid() && canonical.name() == type)
            return 2;
    }
    return match;
}

QStringList associationsFor(const Catalog& cat, const QString& type)
{
    QStringList result;
    QSet<QString> removed;
    // Each list's additions are read before its removals, so a removal acts on the lists below it
    // and not on its own file. If the first list removes b.desktop and the second adds it,
    // b.desktop stays out. IDs without a usable entry are passed over.
    for (const MimeAppsList& list : cat.lists) {
        for (const QString& id : list.added.value(type))
            if (!removed.contains(id) && cat.indexById.contains(id) && !result.contains(id))
                result.append(id);
        for (const QString& id : list.removed.value(type))
            removed.insert(id);
    }
    // Entries that name the type come before those that take a whole family.
    for (const int strength : {2, 1})
        for (const DesktopApplication& app : cat.applications)
            if (!removed.contains(app.id) && !result.contains(app.id) && entryHandles(app, type) == strength)
                result.append(app.id);
    return result;
}

QString defaultFor(const Catalog& cat, const QString& type)
{
    QSet<QString> removed;
    // Walks the lists by the same rule as associationsFor(): a removal bars the ID in later lists
    // only. A default whose application is not in the catalog is skipped, so with
    // "a.desktop;b.desktop" and only b present, b is returned.
    for (const MimeAppsList& list : cat.lists) {
        for (const QString& id : list.defaults.value(type))
            if (!removed.contains(id) && cat.indexById.contains(id))
                return id;
        for (const QString& id : list.removed.value(type))
            removed.insert(id);
    }
    return {};
}

// The pointer leads into the catalog and is valid only while the caller holds its shared_ptr. An
// empty or unknown ID gives nullptr, which callers use to test both at once.
const DesktopApplication* byId(const Catalog& cat, const QString& id)
{
    const auto it = cat.indexById.find(id);
    return it == cat.indexById.end() ? nullptr : &cat.applications[size_t(*it)];
}

struct TypeMapping {
    const char* identifier;
    const char* mimeType;
};

// The program's type names and the MIME types (or families) they stand for.
constexpr TypeMapping kTypeMappings[] = {
    {"public.item", "*"},
    {"public.data", "*"},
    {"public.content", "*"},
    {"public.movie", "video/*"},
    {"public.video", "video/*"},
    {"public.audiovisual-content", "video/*"},
    {"public.audio", "audio/*"},
    {"public.image", "image/*"},
    {"public.folder", "inode/directory"},
    {"public.directory", "inode/directory"},
    {"public.text", "text/plain"},
    {"public.plain-text", "text/plain"},
    {"public.jpeg", "image/jpeg"},
    {"public.png", "image/png"},
    {"public.tiff", "image/tiff"},
    {"public.heic", "image/heic"},
    {"com.compuserve.gif", "image/gif"},
    {"org.webmproject.webp", "image/webp"},
    {"com.apple.quicktime-movie", "video/quicktime"},
    {"public.mpeg-4", "video/mp4"},
    {"public.mpeg", "video/mpeg"},
    {"public.avi", "video/x-msvideo"},
    {"org.matroska.mkv", "video/x-matroska"},
    {"org.webmproject.webm", "video/webm"},
    {"public.comma-separated-values-text", "text/csv"},
    {"public.html", "text/html"},
};

} // namespace

// False covers an unreadable or oversized file as well as an entry that cannot be used.
// getApplication may be null when only the verdict matters.
bool readDesktopEntry(const QString& path, const QString& id, DesktopApplication* getApplication)
{
    QByteArray bytes;
    if (!readSmallFile(path, &bytes))
        return false;
    return parseDesktopEntry(bytes, path, id, getApplication);
}

bool parseDesktopEntry(const QByteArray& bytes, const QString& path, const QString& id, DesktopApplication* getApplication)
{
    if (bytes.size() > kMaximumEntrySize)
        return false;
    // Without this group the result is an empty one, whose missing Type fails the next test.
    const Group entry = parseIni(bytes).value(QStringLiteral("Desktop Entry"));
    if (entry.value(QStringLiteral("Type")) != QLatin1String("Application"))
        return false;
    // Only Hidden takes an entry out. NoDisplay is not looked at, so applications kept out of
    // menus can still open files.
    if (entry.value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return false;
    const QString exec = entry.value(QStringLiteral("Exec"));
    if (exec.isEmpty())
        return false;
    const QString tryExec = entry.value(QStringLiteral("TryExec"));
    if (!tryExec.isEmpty()) {
        // An absolute path is tested as it stands, a bare name is searched for in PATH. Entries
        // whose program is not found are left out.
        const bool found = tryExec.startsWith(u'/') ? QFileInfo(tryExec).isExecutable() : !QStandardPaths::findExecutable(tryExec).isEmpty();
        if (!found)
            return false;
    }
    if (getApplication) {
        getApplication->id = id;
        getApplication->path = path;
        getApplication->name = localizedValue(entry, QStringLiteral("Name"));
        // Only the general escapes are undone here; quotes and field codes stay for
        // commandLinesForFiles().
        getApplication->exec = unescapeValue(exec);
        getApplication->mimeTypes = splitList(entry.value(QStringLiteral("MimeType")));
        getApplication->icon = unescapeValue(entry.value(QStringLiteral("Icon")));
    }
    return true;
}

QString mimeTypeForFile(const QString& path)
{
    // An empty result means no type, and mimeTypeConformsToType() and the application lookups take
    // it as no match.
    if (path.isEmpty())
        return {};
    return mimeDatabase().mimeTypeForFile(path).name();
}

QString mimeTypeForTypeIdentifier(const QString& typeIdentifier)
{
    for (const TypeMapping& m : kTypeMappings)
        if (typeIdentifier.compare(QLatin1String(m.identifier), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(m.mimeType);
    if (typeIdentifier.contains(u'/')) {
        const QMimeType type = mimeDatabase().mimeTypeForName(typeIdentifier);
        return type.isValid() ? type.name() : typeIdentifier.toLower();
    }
    return {};
}

bool mimeTypeConformsToType(const QString& mimeType, const QString& typeIdentifierOrMimeType)
{
    const QString wanted = mimeTypeForTypeIdentifier(typeIdentifierOrMimeType);
    if (mimeType.isEmpty() || wanted.isEmpty())
        return false;
    // Anything with a type conforms, even a type the database does not know; the empty type was
    // turned away above.
    if (wanted == QLatin1String("*"))
        return true;
    const QStringList chain = typeChain(mimeType);
    if (wanted.endsWith(QLatin1String("/*"))) {
        const QString family = wanted.chopped(1);
        for (const QString& t : chain)
            if (t.startsWith(family))
                return true;
        return false;
    }
    // Ancestors count: text/csv conforms to "public.text" because its chain holds text/plain.
    return chain.contains(wanted);
}

bool fileConformsToType(const QString& path, const QString& typeIdentifierOrMimeType)
{
    return mimeTypeConformsToType(mimeTypeForFile(path), typeIdentifierOrMimeType);
}

bool getDefaultApplicationForMimeType(const QString& mimeType, DesktopApplication* getApplication)
{
    if (mimeType.isEmpty())
        return false;
    const auto cat = catalog();
    // The nearer type wins over the configured default of a farther one: an application that
    // declares text/csv is chosen before the default for text/plain. When no ID is found, value(0)
    // is empty, byId() gives nullptr and the walk goes on to the next ancestor.
    for (const QString& type : typeChain(mimeType)) {
        QString id = defaultFor(*cat, type);
        if (id.isEmpty())
            id = associationsFor(*cat, type).value(0);
        if (const DesktopApplication* app = byId(*cat, id)) {
            if (getApplication)
                *getApplication = *app;
            return true;
        }
    }
    return false;
}

bool getDefaultApplicationForFile(const QString& path, DesktopApplication* getApplication)
{
    return getDefaultApplicationForMimeType(mimeTypeForFile(path), getApplication);
}

std::vector<DesktopApplication> applicationsForMimeType(const QString& mimeType)
{
    std::vector<DesktopApplication> result;
    if (mimeType.isEmpty())
        return result;
    const auto cat = catalog();
    QStringList ids;
    DesktopApplication defaultApp;
    // The default leads the list; the rest follow by nearness of type, each ID once.
    if (getDefaultApplicationForMimeType(mimeType, &defaultApp))
        ids.append(defaultApp.id);
    for (const QString& type : typeChain(mimeType))
        for (const QString& id : associationsFor(*cat, type))
            if (!ids.contains(id))
                ids.append(id);
    // The default was looked up in a snapshot of its own, which may be newer than this one, so its
    // ID is checked again here.
    for (const QString& id : ids)
        if (const DesktopApplication* app = byId(*cat, id))
            result.push_back(*app);
    return result;
}

std::vector<DesktopApplication> applicationsForFile(const QString& path)
{
    return applicationsForMimeType(mimeTypeForFile(path));
}

bool getDesktopApplication(const QString& id, DesktopApplication* getApplication)
{
    const auto cat = catalog();
    const DesktopApplication* app = byId(*cat, id);
    // *getApplication is left untouched when the ID is unknown.
    if (app && getApplication)
        *getApplication = *app;
    return app != nullptr;
}

bool isOwnApplication(const DesktopApplication& application)
{
    if (!application.isValid())
        return false;
    QString own = QGuiApplication::desktopFileName();
    if (!own.isEmpty()) {
        // The name may be set with or without the suffix, while catalog IDs carry it.
        if (!own.endsWith(QLatin1String(".desktop")))
            own += QLatin1String(".desktop");
        if (application.id == own)
            return true;
    }
    // The first word of the command line names the program.
    const QString program = application.exec.section(u' ', 0, 0, QString::SectionSkipEmpty).remove(u'"');
    if (program.isEmpty())
        return false;
    const QString resolved = program.startsWith(u'/') ? program : QStandardPaths::findExecutable(program);
    const QString self = QCoreApplication::applicationFilePath();
    // Canonical paths follow links, so an Exec naming a link in a PATH folder still matches the
    // running binary.
    return !resolved.isEmpty() && !self.isEmpty() && QFileInfo(resolved).canonicalFilePath() == QFileInfo(self).canonicalFilePath();
}

namespace {

// The words of an Exec= line: separated by spaces, a word in double quotes may hold spaces,
// and inside quotes a backslash keeps the next of " ` $ \ as it is. Empty for an unclosed
// quote.
QStringList execWords(const QString& exec)
{
    QStringList words;
    QString word;
    // inWord is kept apart from the text so that "" yields an empty word instead of none. Quoted
    // and bare parts that touch form one word: "my app"/run gives my app/run.
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar ch = exec.at(i);
        if (quoted) {
            // Steps over the backslash and takes the next character literally, so an escaped quote
            // does not end the quoted part.
            if (ch == u'\\' && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (ch == u'"') {
                quoted = false;
            } else {
                word += ch;
            }
        } else if (ch == u'"') {
            quoted = inWord = true;
        } else if (ch == u' ' || ch == u'\t') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    if (quoted)
        return {};
    if (inWord)
        words << word;
    return words;
}

} // namespace

// Each result is a list of arguments with the program first, so no shell has to split or quote it
// again. It is empty when the Exec line has no words or an unclosed quote.
std::vector<QStringList> commandLinesForFiles(const DesktopApplication& application, const QStringList& paths)
{
    const QStringList words = execWords(application.exec);
    if (words.isEmpty())
        return {};
    QStringList files;
    // Relative paths are resolved now, against the current folder, since the started program may
    // run in another one. A file called "-x" also no longer looks like an option.
    for (const QString& path : paths)
        files << QFileInfo(path).absoluteFilePath();
    const auto urls = [](const QStringList& list) {
        QStringList result;
        for (const QString& f : list)
            result << QUrl::fromLocalFile(f).toString(QUrl::FullyEncoded);
        return result;
    };
    bool takesAll = false, takesOne = false;
    for (const QString& w : words) {
        takesAll = takesAll || w == QLatin1String("%F") || w == QLatin1String("%U");
        takesOne = takesOne || w.contains(QLatin1String("%f")) || w.contains(QLatin1String("%u"));
    }
    // One command line per file for entries that take one file; else one for all.
    QList<QStringList> batches;
    // Two files with "%f" make two command lines, with "%U" a single one. When an entry has both
    // kinds, the list code wins and "%f" gets the first file.
    if (takesOne && !takesAll && files.size() > 1) {
        for (const QString& f : files)
            batches << QStringList{f};
    } else {
        // With no files this is one empty batch, so the program is still started, just without a
        // file.
        batches << files;
    }
    std::vector<QStringList> result;
    for (const QStringList& batch : batches) {
        QStringList line;
        bool placed = false;
        for (const QString& w : words) {
            if (w == QLatin1String("%F") || w == QLatin1String("%U")) {
                // Expands to as many arguments as there are files, and to none for an empty batch.
                line << (w == QLatin1String("%U") ? urls(batch) : batch);
                placed = true;
            } else if (w == QLatin1String("%f") || w == QLatin1String("%u")) {
                if (!batch.isEmpty())
                    line << (w == QLatin1String("%u") ? urls(batch).first() : batch.first());
                placed = true;
            } else if (w == QLatin1String("%i")) {
                // Becomes two arguments, or none at all without an icon, so that --icon never
                // stands without its value.
                if (!application.icon.isEmpty())
                    line << QStringLiteral("--icon") << application.icon;
            } else if (w == QLatin1String("%c")) {
                line << application.name;
            } else if (w == QLatin1String("%k")) {
                line << application.path;
            } else {
                // Other codes (and the deprecated ones) are dropped; %% is a percent sign.
                QString text;
                for (qsizetype i = 0; i < w.size(); ++i) {
                    // "100%%" becomes "100%" and "--x%d" becomes "--x". A percent sign at the very
                    // end has no code after it and is kept.
                    if (w.at(i) == u'%' && i + 1 < w.size()) {
                        if (w.at(++i) == u'%')
                            text += u'%';
                    } else {
                        text += w.at(i);
                    }
                }
                // A word that held nothing but dropped codes disappears, while an empty word
                // written as "" in the Exec line is passed on.
                if (!text.isEmpty() || w.isEmpty())
                    line << text;
            }
        }
        // Nothing is left to run, for example when Exec is just "%f" and there are no files.
        if (line.isEmpty())
            return {};
        // An entry without a code for files still gets them, after its own arguments.
        if (!placed)
            line << batch;
        result.push_back(line);
    }
    return result;
}

bool isRunnableFile(const QString& path)
{
    const QFileInfo info(path);
    // Folders are turned away first because their execute bit only means they may be entered.
    if (info.isDir())
        return false;
    // A desktop entry starts the command written in it, so the name alone decides, without reading
    // the file.
    if (path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive))
        return true;
    static const char* const runnable[] = {"application/x-executable", "application/x-sharedlib", "application/x-shellscript",
        "application/x-desktop", "application/x-ms-dos-executable", "application/x-msdownload", "application/x-perl", "application/x-python",
        "text/x-python", "text/x-python3", "application/x-ruby", "application/x-java-archive", "application/vnd.appimage",
        "application/x-pie-executable", "application/x-csh", "application/x-sh", "text/x-shellscript", "application/x-msi"};
    const auto isRunnableType = [](const QString& mime) {
        // Conformance includes ancestors, so a type derived from one in the list counts as well.
        for (const char* type : runnable)
            if (mimeTypeConformsToType(mime, QString::fromLatin1(type)))
                return true;
        return false;
    };
    // What the name says and what the bytes say are asked apart: a program renamed to
    // "clip.mp4" is still a program, and "tool.py" is a script whatever it starts with.
    QMimeDatabase& db = mimeDatabase();
    if (isRunnableType(db.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name())
        || isRunnableType(db.mimeTypeForFile(info, QMimeDatabase::MatchContent).name()))
        return true;
    // Reached only when neither name nor content points to a program, so a script without the
    // execute bit has already been reported as runnable.
    if (!info.isExecutable())
        return false;
    // Drives formatted FAT, exFAT or NTFS show an execute bit on every file: a movie, a
    // sound or a picture stays one. Anything else with the bit set could run.
    const QString type = db.mimeTypeForFile(info).name();
    for (const char* media : {"video/*", "audio/*", "image/*"})
        if (mimeTypeConformsToType(type, QString::fromLatin1(media)))
            return false;
    return true;
}

std::vector<DesktopApplication> allApplications()
{
    // Returned as a copy in order of precedence, so it stays valid after the snapshot is replaced.
    const auto cat = catalog();
    return cat->applications;
}

} // namespace platform
