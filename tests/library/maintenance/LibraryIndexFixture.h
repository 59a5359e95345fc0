// The library index tests' fixture: indexes written by python3's plistlib into a library
// folder of the test's own, and the library loaded and saved through the real controller.
#pragma once

#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMFunctions.h"
#include "library/model/PMCachedSettings.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMMissingFiles.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Alert.h"
#include "platform/Bookmark.h"
#include "platform/Paths.h"
#include "platform/DistributedNotifications.h"
#include "platform/PropertyList.h"
#include "platform/SaveFile.h"
#include "platform/UserDefaults.h"

#include "common/TestSupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

using platform::Value;

namespace libraryindextest {

using platform::Value;


// Writes a library index with python3's plistlib. `kind` chooses the fixture:
// "current" (a dictionary index of a few hundred items with every saved key),
// "array" (the older array format with ";"-separated tags and no storages).
inline const char* kFixtureScript = R"PY(
import plistlib, sys, os
path, kind, library = sys.argv[1], sys.argv[2], sys.argv[3]
home = os.environ["HOME"]
def tilde(p):
    return "~" + p[len(home):] if p.startswith(home + "/") else p
def movie(i, folder):
    return {"Path": tilde(f"{folder}/Movie {i:03d}.mov"), "Relative Path": f"/Movie {i:03d}.mov" if folder == library else None,
            "Bookmark": bytes([1, 2, 3, i % 256]),
            "User Settings": {"Name": f"Movie {i}", "Added Timestamp": 1700000000.0 + i, "Rating": float(i % 6),
                              "Duration": i * 10, "Unique ID": f"00000000-0000-0000-0000-{i:012d}",
                              "Tags": {"genre": {"Value": f"drama,comedy{i}"}, "notes": {"Value": "a;b"}}}}
def clean(d):
    return {k: v for k, v in d.items() if v is not None}
if kind == "current":
    movies = [clean(movie(i, library)) for i in range(200)]
    outside = [clean(movie(i, "/media/other/Films")) for i in range(200, 300)]
    web = [{"URL": "https://example.com/clip.mp4", "User Settings": {"Name": "Clip", "Added Timestamp": 1700000000.0, "Unique ID": "W-1"}}]
    folder = {"Name": "Folder", "Unique ID": "F-1", "Children": outside[:50] + web, "Group Sorting Criterion": "Name",
              "Group Sorting Direction": 1, "Subgroup Settings": {"X::a": {"Group Sorting Criterion": "Rating"}},
              "Index Sequence": 3, "Preview Width": 120.0,
              "Cover Width": 90.0, "Emancipate": True, "Hide Item Count": True, "Group Content Display Mode": 2,
              "Group Sorting Criterion: Previous": "Date Added"}
    nested = {"Name": "Nested", "Unique ID": "F-2", "Children": [{"Name": "Inner", "Unique ID": "F-3", "Children": outside[50:]}]}
    section = {"Name": "Movies", "Unique ID": "S-1", "Library Section": "Movies", "Children": movies + [folder, nested]}
    others = [{"Name": n, "Unique ID": f"S-{n}", "Library Section": n, "Children": []} for n in ("iTunes", "iPhoto", "Aperture", "Online")]
    lib = [
        {"Top Level": "Library", "Name": "Library", "Unique ID": "T-1", "Children": [section] + others},
        {"Top Level": "Temporary", "Name": "Temporary", "Unique ID": "T-2", "Children": []},
        {"Top Level": "Downloads", "Name": "Downloads", "Unique ID": "T-3"},
        {"Top Level": "Conversions", "Name": "Conversions", "Unique ID": "T-4"},
        {"Top Level": "Smart Groups", "Name": "Playlists", "Unique ID": "T-5", "Children": [
            {"Smart": True, "Name": "Recent", "Unique ID": "G-1", "Criteria": {"Query": "rating:>3", "Subdivider Tag": "genre"},
             "Flatten": True, "Continue": 1},
            {"Name": "Lists", "Unique ID": "G-2", "Smart Playlists Folder": True, "Children": [],
             "Static Proxies": ["00000000-0000-0000-0000-000000000001"]}]},
    ]
    prefs = {"Custom Size": "{800, 600}", "Library Selection": "F-1", "Expanded Library Containers": ["T-1", "S-1"],
             "Blacklist": ["~/Private/*"], "Missing Movies Mode": 2, "Persistent Tags": {"genre": "Genre"}}
    plistlib.dump({"Library": lib, "Preferences": prefs, "Version": "2"}, open(path, "wb"), fmt=plistlib.FMT_BINARY)
elif kind == "array":
    items = [{"Path": f"/media/old/Movie {i}.avi", "User Settings": {"Name": f"Old {i}", "Added Timestamp": 1600000000.0,
              "Tags": {"genre": {"Value": "drama; comedy"}, "empty": {"Value": " ; "}, "notes": {"Value": "x;y"}}}} for i in range(3)]
    items.append({"Name": "Old Folder", "Persikey": "P-1", "Children": []})
    items.append({"Smart": True, "Name": "Old Smart", "Persikey": "P-2", "Criteria": {"Subdivider Tag": "genre;year"}})
    items.append({"Name": "Playlist", "Persikey": "P-3", "Children": []})
    plistlib.dump(items, open(path, "wb"), fmt=plistlib.FMT_XML)
)PY";

// Compares the fixture with the index the program saved, item by item, with python.
inline const char* kCompareScript = R"PY(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], "rb")); b = plistlib.load(open(sys.argv[2], "rb"))
def walk(x, y, where):
    if isinstance(x, dict):
        if not isinstance(y, dict): sys.exit(f"{where}: not a dictionary")
        if x.get("Top Level") in ("Downloads", "Conversions"): x = {k: v for k, v in x.items() if k != "Children"}
        if set(x) != set(y): sys.exit(f"{where}: keys {sorted(set(x) ^ set(y))}")
        for k in x: walk(x[k], y[k], where + "/" + k)
    elif isinstance(x, list):
        if len(x) != len(y): sys.exit(f"{where}: {len(x)} != {len(y)} items")
        for i, (p, q) in enumerate(zip(x, y)): walk(p, q, f"{where}[{i}]")
    elif x != y and not (isinstance(x, (int, float)) and isinstance(y, (int, float)) and float(x) == float(y)):
        sys.exit(f"{where}: {x!r} != {y!r}")
walk(a["Library"], b["Library"], "Library")
for k, v in a["Preferences"].items():
    if b["Preferences"].get(k) != v: sys.exit(f"Preferences/{k}")
print("same")
)PY";

// A classic alias record (version 2) as older libraries stored it: the fixed part, then
// the tagged fields, here the file's path on its volume and the volume's mount point.
inline QByteArray aliasRecord(const QByteArray& pathOnVolume, const QByteArray& mountPoint)
{
    // The fixed part starts as zero bytes and is then filled in by offset: 4 and 5 take the total
    // length at the end, 7 the version, 10 the length of the volume name and 11 to 14 the name
    // itself. A longer name needs a new value at 10 too.
    QByteArray record(150, '\0');
    record[7] = 2; // version
    record[10] = 4;
    record.replace(11, 4, "Disk"); // volume name
    // Appends one tagged field: two bytes of tag and two of length, both with the high byte first,
    // then the data. Tag 19 with "/" as its data becomes 00 13 00 01 2F, and one padding byte.
    const auto field = [&](int tag, const QByteArray& data) {
        record.append(char(tag >> 8)).append(char(tag & 0xFF)).append(char(data.size() >> 8)).append(char(data.size() & 0xFF)).append(data);
        // Data of odd length is padded with a zero so that the next tag starts at an even offset.
        // The length written before it stays the unpadded one, so a reader has to skip the extra
        // byte itself.
        if (data.size() % 2)
            record.append('\0');
    };
    field(2, "Disk:Films:old.mov");
    field(18, pathOnVolume);
    field(19, mountPoint);
    // Tag 0xFFFF without data ends the list of fields. It has to be appended last.
    field(0xFFFF, {});
    // The total length can only be stored once every field is in place. With "/" as the mount
    // point and a path of 40 bytes the record is 150 + 22 + 44 + 6 + 4 = 226 bytes long, so byte 4
    // holds 0 and byte 5 holds 226.
    record[4] = char(record.size() >> 8);
    record[5] = char(record.size() & 0xFF);
    return record;
}

// Gives each test an empty library folder, empty settings and a controller that was just reset.
// The controller and the settings are shared by the whole process, so SetUp and TearDown have to
// clear what a test leaves in them. Alerts are answered by a handler that records them, and tests
// read them back from m_alerts and m_alertTexts.
class LibraryIndexTest : public ::testing::Test {
protected:
    // The settings are emptied before the library's path is stored in them, since the other order
    // would wipe the path. No index exists yet when this returns: a test writes one and then calls
    // loadLibrary itself.
    void SetUp() override
    {
        mainController().resetForTesting();
        mainController().libraryLifecycle().setDidFinishLaunching(false);
        mainController().libraryLifecycle().setShouldTerminateWithoutQuitSequence(false);
        // Tests set switches such as "Missing Movies Mode" or "Always Update Missing Status On
        // Invalidation" and leave them set, so each test begins by removing every stored key.
        platform::UserDefaults& defaults = platform::UserDefaults::standard();
        for (const QString& key : defaults.persistentDomain()->keys())
            defaults.removeObjectForKey(key);
        m_library = testsupport::makeTempDir(QStringLiteral("library"));
        platform::UserDefaults::standard().setObject(Value(m_library), QStringLiteral("Library Path"));
        // Stands in for the user: an alert is noted and answered at once with m_alertAnswer, so a
        // load or save that reports a problem goes on without anyone at the screen.
        platform::setAlertHandler([this](const platform::Alert& alert) {
            m_alerts.append(alert.messageText);
            m_alertTexts.append(alert.informativeText);
            return platform::AlertResponse{m_alertAnswer, false};
        });
    }
    // The alert handler holds a pointer to this fixture object, which is destroyed soon after. It
    // is taken away first, so that nothing raised by the reset can be delivered to it.
    void TearDown() override
    {
        platform::setAlertHandler(nullptr);
        mainController().resetForTesting();
    }
    // The file the controller loads first and saves to. A test that wants it damaged, absent or
    // blocked by a folder works on this path directly.
    QString indexPath() const { return m_library + QStringLiteral("/Pellis.library/Pellis.2.libraryindex"); }
    QString backupPath() const { return m_library + QStringLiteral("/Pellis.library/Pellis.2.backup.libraryindex"); }
    // Runs the script as a separate python3 process, so the index comes from a plist writer that
    // shares no code with the program. `kind` has to be "current" or "array": for another word the
    // script writes nothing and still exits with 0.
    void writeFixture(const QString& path, const QString& kind)
    {
        QDir().mkpath(QFileInfo(path).path());
        // The arguments after the script text become sys.argv[1] to [3]. The script also reads
        // HOME, to write paths under the home folder with "~".
        const auto result = testsupport::runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kFixtureScript), path, kind, m_library});
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    // An index whose library holds one movie section with these saved items.
    void writeIndexWithMovies(const platform::ArrayPtr& movies)
    {
        // The containers get no name or unique ID, so an index made this way also shows that a
        // load copes without them. `movies` may hold folders as well, since it simply becomes the
        // section's "Children".
        auto section = platform::Dictionary::make({{QStringLiteral("Library Section"), QStringLiteral("Movies")}, {QStringLiteral("Children"), Value(movies)}});
        auto library = platform::Array::make({Value(platform::Dictionary::make({{QStringLiteral("Top Level"), QStringLiteral("Library")},
                                                                                {QStringLiteral("Children"), Value(platform::Array::make({Value(section)}))}}))});
        QDir().mkpath(QFileInfo(indexPath()).path());
        // saveFile answers with an error text, so an empty result means success. An assertion that
        // fails here ends only this helper, which is why several callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(platform::saveFile(indexPath(), platform::writeBinaryPropertyList(
                                                        Value(platform::Dictionary::make({{QStringLiteral("Library"), Value(library)},
                                                                                          {QStringLiteral("Version"), QStringLiteral("2")}}))))
                        .isEmpty());
    }
    // Builds what a save would put under "Library" without writing a file, so a test can look at
    // it while the index on disk stays as it is.
    static platform::ArrayPtr savedArray()
    {
        platform::Array saved;
        mainController().populateSaveArray(saved, mainController().libraryIndex().library(), nullptr);
        // The local array ends with this function, so its values are moved into a shared array
        // that the caller can keep and walk.
        return std::make_shared<platform::Array>(saved.values());
    }
    // Returns bare file names, not paths: callers have to put the folder in front before they read
    // one. Folders that match the pattern are left out.
    static QStringList damagedFiles(const QString& folder)
    {
        return QDir(folder).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

    // Chosen anew by SetUp for each test. The paths of the index and its backup are derived from
    // it, and the fixture script uses it as the place of the first 200 movies.
    QString m_library;
    QStringList m_alerts;
    QStringList m_alertTexts;
    // The button reported for every alert. It can be changed before the action that raises the
    // alert, as the handler reads it at that moment.
    int m_alertAnswer = 0;
};

} // namespace libraryindextest
