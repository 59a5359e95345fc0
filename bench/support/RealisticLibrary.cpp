/*
 * Fills a controller's library with generated folders, movie records and smart groups, and can
 * save the result to disk through the program's own calls. The writing function sets the paths and
 * settings, loads the library, has the populating function fill it, then updates and saves.
 * Failures travel back as error text, and an empty string means success. One seeded generator
 * feeds the random choices in sequence, so adding, removing or moving a single draw changes
 * whatever is generated after it.
 */
#include "RealisticLibrary.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "library/model/PMLibraryContainer.h"
#include "library/model/PMMainController.h"
#include "library/maintenance/PMLibraryLifecycle.h"
#include "library/model/PMSmartGroupMaintenance.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/UserDefaults.h"
#include "platform/Value.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

namespace benchsupport {

namespace {

// Words of the names: plain English, accented Latin, and CJK, as a collection gathered from
// many places holds them.
const char* const kWords[] = {
    "The", "Long", "Harbour", "Night", "Train", "Paper", "Moons", "Quiet", "Field", "Orbit", "Glass", "Orchard", "Saltwater",
    "Midsummer", "Lights", "Hollow", "Creek", "Blue", "Hour", "Ember", "Northbound", "Lanterns", "Ferry", "Copper", "Sky",
    "Winter", "Garden", "Driftwood", "Holiday", "Birthday", "Beach", "Wedding", "Concert", "Clip", "Trailer", "Interview",
    "Été", "Noël", "Straße", "Café", "Crème", "Brûlée", "Señor", "Jalapeño", "Øresund", "Ærø", "Zoë", "naïve", "Ça", "Göteborg",
    "Žižkov", "Łódź", "São", "Paulo", "Ñandú", "Fête", "Garçon", "Müller", "Søren", "Ísland",
    "東京", "夜", "物語", "さくら", "風", "京都", "海辺", "北京", "上海", "서울", "바다", "花火", "猫", "旅行"};
// GIF is left out here because it is assigned by the movie's position, not by a draw.
const char* const kMovieExtensions[] = {"mp4", "mkv", "mov", "avi", "m4v", "webm"};
const char* const kGenres[] = {"Drama", "Comedy", "Action", "Horror", "Documentary", "Family", "Travel", "Music", "Animation", "Science Fiction",
                               "Romance", "Thriller"};
// The folder names divide by a literal 16, which has to stay equal to the number of words here.
const char* const kFolderWords[] = {"Holidays", "Family", "Films", "Concerts", "Clips", "Series", "Trips", "Archive", "Downloads", "Shorts",
                                    "École", "Ferien", "旅行", "映画", "Été", "Camera"};
// The sort criteria the folders use, a third each.
const char* const kSortCriteria[] = {"GroupListName", "GroupListRating", "GroupListDate"};

// Joins one to four words, since bounded(4) answers 0 to 3. The same word may come twice, and the
// number of draws used varies with the length.
QString nameOf(QRandomGenerator& random)
{
    const int words = 1 + int(random.bounded(4));
    QStringList parts;
    for (int w = 0; w < words; ++w)
        parts << QString::fromUtf8(kWords[random.bounded(int(std::size(kWords)))]);
    return parts.join(QLatin1Char(' '));
}

// Takes one draw. The index i matters for the second text alone, where i = 40 gives 1990 + 5 =
// 1995.
QString notesOf(QRandomGenerator& random, int i)
{
    switch (random.bounded(4)) {
    case 0: return QStringLiteral("Watched with \"Anna\", Ben, and Chloé.\nGood; the ending, though…");
    case 1: return QStringLiteral("Recorded %1, \"first take\"\nsecond line, with a comma\n\nlast line").arg(1990 + i % 35);
    case 2: return QStringLiteral("She said: \"Don't\", then \"do\".");
    default: return QStringLiteral("Notes, \"quoted\", 東京, \nand a tab\there");
    }
}

DictionaryPtr criterion(long long action, const Value& value)
{
    return Dictionary::make({{QStringLiteral("Enabled"), true}, {QStringLiteral("Action"), action}, {QStringLiteral("Value"), value}});
}

// The tag's name sits inside the dictionary because these go into the "Tags" array, where several
// criteria may name the same tag. A plain criterion is instead named by the key it is stored
// under.
DictionaryPtr tagCriterion(const QString& tag, long long action, const QString& value)
{
    return Dictionary::make({{QStringLiteral("Enabled"), true}, {QStringLiteral("Tag"), tag}, {QStringLiteral("Action"), action},
                             {QStringLiteral("Value"), value}});
}

PMLibraryContainerPtr smartGroup(const QString& name, const DictionaryPtr& criteria)
{
    return PMLibraryContainer::make({{QStringLiteral("Name"), name}, {QStringLiteral("Smart"), true}, {QStringLiteral("Criteria"), Value(criteria)}});
}

// Without O_TRUNC an existing file keeps its contents, and opening it still counts as success.
bool makeEmptyFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

// Each arg() fills the lowest-numbered marker left, so the calls must follow the order %1 to %12.
// The folder name goes last, so nothing in it can be taken for a marker by a later call.
QString RealisticLibraryFigures::summary() const
{
    return QStringLiteral("%1 movies in %2 folders, %3 smart groups; %4 rated, %5 played, %6 with genres, %7 with a year, %8 with notes, "
                          "%9 turned, %10 cropped, %11 GIFs; largest folder \"%12\"")
        .arg(movies)
        .arg(folders)
        .arg(smartGroups)
        .arg(rated)
        .arg(played)
        .arg(withGenres)
        .arg(withYear)
        .arg(withNotes)
        .arg(rotated)
        .arg(cropped)
        .arg(gifs)
        .arg(largestFolder);
}

QString absentVolumePath()
{
    return QStringLiteral("/media/pellis-drive-not-plugged-in");
}

// The checks before the two removeAll() calls leave the library as it was when they fail. A later
// failure returns with the folders finished so far attached, no smart groups, and figuresOut
// untouched.
QString populateRealisticLibrary(PMMainController& controller, const RealisticLibraryOptions& options, RealisticLibraryFigures* figuresOut)
{
    RealisticLibraryFigures figures;
    QRandomGenerator random(options.seed);
    // At least one folder keeps the divisions by folderCount below from dividing by zero.
    const int folderCount = std::max(1, options.folders);
    const int movies = std::max(0, options.movies);
    const QString media = options.present ? options.mediaFolder : absentVolumePath() + QStringLiteral("/Movies");
    // With an empty media folder the directories would be made at the root of the file system, as
    // "/" is put before each folder name.
    if (options.present && media.isEmpty())
        return QStringLiteral("present files need a media folder");
    if (!options.present && QFileInfo::exists(absentVolumePath()))
        return QStringLiteral("%1 exists: absent files would not be absent").arg(absentVolumePath());

    PMLibraryContainerPtr section = controller.pellisSourceStorageSection();
    PMLibraryContainerPtr storage = controller.smartGroupStorage();
    if (!section || !storage)
        return QStringLiteral("the library has no movies section or smart group storage");
    section->rawChildren()->removeAll();
    storage->rawChildren()->removeAll();

    // One reading of the clock serves all addition and playback dates, so a seed fixes their
    // distances from now, not the dates themselves.
    const double now = Date::now().secondsSince1970;
    // After the files were made (those of an earlier library are older still).
    const long long metadataReadTimestamp = std::llround(Date::now().secondsSinceReferenceDate()) + 2;
    QSet<QString> folderNames;
    // Counts on across folders, so the patterns built on it (GIFs, picture sizes, addition dates)
    // do not restart with each folder.
    int made = 0;
    for (int f = 0; f < folderCount; ++f) {
        // The folders share out the movies evenly (the first ones one more when it does not divide).
        const int inFolder = movies / folderCount + (f < movies % folderCount ? 1 : 0);
        // The word changes with every folder and the year after each 16: folder 0 is "Holidays
        // 1980", folder 17 "Family 1981". After 16 * 46 = 736 folders the pairs repeat, which the
        // loop below resolves.
        QString folderName = folderCount == 1 ? QStringLiteral("Everything")
                                              : QStringLiteral("%1 %2").arg(QString::fromUtf8(kFolderWords[f % std::size(kFolderWords)])).arg(1980 + f / 16 % 46);
        // Cutting the name at " (" first keeps suffixes from piling up: a third "Holidays 1980"
        // goes from "(2)" to "(3)", not to "(2) (3)".
        for (int n = 2; folderNames.contains(folderName); ++n)
            folderName = QStringLiteral("%1 (%2)").arg(folderName.section(QStringLiteral(" ("), 0, 0)).arg(n);
        folderNames.insert(folderName);
        const QString directory = media + QLatin1Char('/') + folderName;
        if (options.present && !QDir().mkpath(directory))
            return QStringLiteral("cannot make %1").arg(directory);
        auto folder = PMLibraryContainer::make({{QStringLiteral("Name"), folderName}});
        folder->setSortCriterion(QString::fromLatin1(kSortCriteria[f % 3]), false, false);
        // Folders sorted by rating or date are set to descending; those sorted by name keep the
        // direction they were made with.
        if (f % 3 != 0)
            folder->setSortsDescending(true, false);
        QSet<QString> fileNames;
        for (int k = 0; k < inFolder; ++k, ++made) {
            // Every seventh movie: made = 6, 13, 20 and so on. A GIF also skips the draw for an
            // extension.
            const bool gif = made % 7 == 6;
            const QString base = nameOf(random);
            const QString extension = gif ? QStringLiteral("gif") : QString::fromLatin1(kMovieExtensions[random.bounded(int(std::size(kMovieExtensions)))]);
            QString fileName = base + QLatin1Char('.') + extension;
            // Names are compared in lower case, so two that differ only in case never share a
            // folder, even where the file system ignores case. Numbering restarts from the base:
            // "Blue.mp4", "Blue 2.mp4", "Blue 3.mp4". The same name with another extension is no
            // duplicate.
            for (int n = 2; fileNames.contains(fileName.toLower()); ++n)
                fileName = QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
            fileNames.insert(fileName.toLower());
            const QString path = directory + QLatin1Char('/') + fileName;
            // Files left by an earlier run are reused, so filling the same media folder again is
            // cheaper.
            if (options.present && !QFileInfo::exists(path) && !makeEmptyFile(path))
                return QStringLiteral("cannot make %1").arg(path);
            auto m = PMMovieRepresentationOriginal::movieRepresentationWithPath(path);
            if (!m)
                return QStringLiteral("no record for %1").arg(path);
            figures.gifs += gif ? 1 : 0;
            // Additions start six years (2190 days) back and follow every half hour, 48 a day.
            // They stay in the past up to 105,120 movies; the last of 100,000 falls about 107 days
            // before now.
            m->setAdditionDate(Date{now - 86400.0 * 365 * 6 + double(made) * 1800.0});
            // Known from reads in earlier sessions: the size of the picture, and (mostly) the length.
            m->setThumbnailSizeDescription(QStringLiteral("{%1, 100}").arg(made % 3 ? 178 : 133));
            // One in ten has no length set. GIFs get 2 to 21, the others 30 to 7229.
            if (random.bounded(10) != 0)
                m->setDuration(gif ? 2 + random.bounded(20) : 30 + random.bounded(7200));
            if (random.bounded(2) == 0) {
                m->setRating(double(1 + random.bounded(5)));
                ++figures.rated;
            }
            // Draws 0 to 3 of ten give the 40%. Counter and date are set together, so a played
            // movie has both; the date lies within the last 900 days and is drawn independently of
            // the addition date.
            if (random.bounded(10) < 4) {
                setNumberWithInteger(*m->userSettings(), 1 + random.bounded(30), QStringLiteral("Counter"));
                m->setLastPlaybackDate(Date{now - double(random.bounded(86400 * 900))});
                ++figures.played;
            }
            if (random.bounded(10) < 6) {
                QString genres = QString::fromUtf8(kGenres[random.bounded(int(std::size(kGenres)))]);
                if (random.bounded(2) == 0) {
                    const QString second = QString::fromUtf8(kGenres[random.bounded(int(std::size(kGenres)))]);
                    // A second genre equal to the first is dropped, so "Drama, Drama" does not
                    // occur, though its draw is used up all the same.
                    if (second != genres)
                        genres += QStringLiteral(", ") + second;
                }
                m->setValue(genres, QStringLiteral("Genre"));
                ++figures.withGenres;
            }
            if (random.bounded(10) < 3) {
                m->setValue(QString::number(1930 + random.bounded(96)), QStringLiteral("Year"));
                ++figures.withYear;
            }
            if (random.bounded(10) == 0) {
                m->setValue(notesOf(random, made), QStringLiteral("Notes"));
                ++figures.withNotes;
            }
            // One draw decides both, so a movie is turned (1 in 20) or cropped (1 in 20), never
            // both.
            const int look = int(random.bounded(20));
            if (look == 0) {
                // As a turn stored by an earlier session (turning one now would redo its
                // pictures, through the image services a benchmark may not have).
                setNumberWithInteger(*m->userSettings(), random.bounded(2) ? 90 : 270, QStringLiteral("Angle"));
                ++figures.rotated;
            } else if (look == 1) {
                m->userSettings()->setValue(QStringLiteral("Visible Area"),
                                            Dictionary::make({{QStringLiteral("x"), 0.1}, {QStringLiteral("y"), 0.05}, {QStringLiteral("w"), 0.8},
                                                              {QStringLiteral("h"), 0.9}}));
                ++figures.cropped;
            }
            // The check of the files' metadata ran in an earlier session too (an empty file
            // says nothing but when it was read): a launch reads again only the files that
            // changed since, as in a library used before.
            m->userSettings()->setValue(QStringLiteral("Tags: Imported"),
                                        Dictionary::make({{QStringLiteral("com.tolvane.meta/timestamp"), Value(metadataReadTimestamp)}}));
            folder->rawChildren()->append(Value(m));
        }
        // The first folder is taken to begin with, then replaced by each one holding an extra
        // movie. Ten movies in four folders make 3, 3, 2, 2, and the second is named; eight make 2
        // each, and the first stays.
        if (figures.largestFolder.isEmpty() || inFolder > movies / folderCount)
            figures.largestFolder = folderName;
        section->rawChildren()->append(Value(folder));
    }

    // Smart groups: every movie, and a few by rating and genre.
    std::vector<PMLibraryContainerPtr> groups;
    groups.push_back(smartGroup(QStringLiteral("All Movies"), Dictionary::make()));
    groups.push_back(smartGroup(QStringLiteral("Five Stars"),
                                Dictionary::make({{QStringLiteral("Rating"), Value(criterion(3, Value(4)))}})));
    groups.push_back(smartGroup(QStringLiteral("Unrated"), Dictionary::make({{QStringLiteral("Rating"), Value(criterion(0, Value(0)))}})));
    // A movie's genre may be a pair such as "Comedy, Travel", so a comparison with the whole text
    // would miss it; keep that in mind when changing the action.
    groups.push_back(smartGroup(QStringLiteral("Comedies"),
                                Dictionary::make({{QStringLiteral("Tags"), Value(Array::make({Value(tagCriterion(QStringLiteral("Genre"), 6, QStringLiteral("Comedy")))}))}})));
    groups.push_back(smartGroup(QStringLiteral("Good Dramas"),
                                Dictionary::make({{QStringLiteral("Tags"), Value(Array::make({Value(tagCriterion(QStringLiteral("Genre"), 6, QStringLiteral("Drama")))}))},
                                                  {QStringLiteral("Rating"), Value(criterion(3, Value(2)))}})));
    // Good Dramas also holds two criteria but leaves "Match Any" out; here the key is set, so that
    // either genre is enough.
    groups.push_back(smartGroup(QStringLiteral("Music or Family"),
                                Dictionary::make({{QStringLiteral("Tags"), Value(Array::make({Value(tagCriterion(QStringLiteral("Genre"), 6, QStringLiteral("Music"))),
                                                                                                Value(tagCriterion(QStringLiteral("Genre"), 6, QStringLiteral("Family")))}))},
                                                  {QStringLiteral("Match Any"), true}})));
    for (const PMLibraryContainerPtr& group : groups)
        storage->rawChildren()->append(Value(group));

    // The children were changed directly through rawChildren(), so the controller is told here,
    // once, after the last change.
    controller.invalidateLibraryDependencies();
    controller.invalidateTagTypes();

    figures.movies = made;
    figures.folders = folderCount;
    figures.smartGroups = int(groups.size());
    if (figuresOut)
        *figuresOut = figures;
    return {};
}

// Goes one level deep: a folder gives its children, and a movie lying directly in the section is
// taken as it is. Without a section the answer is an empty array, not null.
platform::ArrayPtr realisticLibraryMovies(PMMainController& controller)
{
    auto movies = Array::make();
    const PMLibraryContainerPtr section = controller.pellisSourceStorageSection();
    if (!section)
        return movies;
    for (const Value& child : *section->rawChildren()) {
        if (PMLibraryContainer* folder = PMContainer(child)) {
            for (const Value& movie : *folder->rawChildren())
                movies->append(movie);
        } else {
            movies->append(child);
        }
    }
    return movies;
}

// The comparison is exact and case-sensitive; an unset variable reads as empty and answers false.
bool plainBenchLibraryAsked()
{
    return qEnvironmentVariable("PELLIS_BENCH_LIBRARY") == QLatin1String("plain");
}

// The options come by value, so filling in the default media folder does not reach the caller's
// copy.
QString writeRealisticLibrary(const QString& libraryFolder, RealisticLibraryOptions options, RealisticLibraryFigures* figures)
{
    // Made absolute first, as both the stored library path and the default media folder derive
    // from it: "/bench/Library" gives "/bench/Media".
    const QString library = QFileInfo(libraryFolder).absoluteFilePath();
    if (options.mediaFolder.isEmpty())
        options.mediaFolder = QFileInfo(library).absolutePath() + QStringLiteral("/Media");
    if (!QDir().mkpath(library))
        return QStringLiteral("cannot make %1").arg(library);
    PMMainController& controller = mainController();
    controller.libraryLifecycle().registerDefaultSettings();
    controller.setLibraryPath(library);
    // The library as a first start finds it (nothing there yet), then filled and saved by the
    // program's own save, as a user's library is.
    controller.loadLibrary();
    // loadLibrary() is not asked for a result here, so the lifecycle object tells whether it
    // worked.
    if (!controller.libraryLifecycle().libraryIsLoaded())
        return QStringLiteral("the library at %1 did not load").arg(library);
    // Returning here keeps a partly filled library from being saved.
    if (QString error = populateRealisticLibrary(controller, options, figures); !error.isEmpty())
        return error;
    // The update and the smart groups' population come before the save, so that the index is
    // written from their finished state.
    controller.updateLibrary();
    controller.smartGroupMaintenance().finishSmartGroupPopulation();
    if (!controller.saveLibrary())
        return QStringLiteral("the library could not be saved: %1").arg(controller.libraryLifecycle().lastSaveError());
    platform::UserDefaults::standard().synchronize();
    return {};
}

} // namespace benchsupport
