// Frame wrappers, saved hover frames, the index image window's settings and a record's
// working settings.
#include "images/PMIndexImageWrapper.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/PMIndexImage.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMFunctions.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Collation.h"
#include "platform/FileStatus.h"
#include "platform/Queues.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cmath>

using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Value;

// Turns a folder of saved frame pictures into wrappers with an image and a time, orders wrappers
// by time, and keeps two kinds of settings. A time that cannot be read becomes -1, which the time
// text leaves blank and the sort puts first. The window's settings are one dictionary per process,
// loaded on first use with its numbers brought into range. A record's working settings are
// attached to the record itself; replacing them or stopping a generation cancels the generator's
// requests and clears the count of received frames.
QString PMIndexImageWrapper::timestampDescriptionIncludingMilliseconds(bool includingMilliseconds) const
{
    const double seconds = timestamp();
    // Written as a negated test so that NaN, for which >= is false, is caught together with -1.
    if (!(seconds >= 0) || !std::isfinite(seconds))
        return {};
    return PMDurationString(seconds, false, false, includingMilliseconds);
}

// "3 (2.50).jpg" gives 2.5, while "3.jpg", "3 (2.50.jpg" and "3 (a).jpg" give -1. A negative
// number is returned as it stands, and the time text then treats it as no time.
double PMSavedIndexImageWrapper::timestampOfFileName(const QString& fileName)
{
    const qsizetype open = fileName.indexOf(QLatin1Char('('));
    if (open < 0)
        return -1;
    const qsizetype close = fileName.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        return -1;
    // Written in the C locale ("2.50"), whatever the user's locale.
    bool ok = false;
    const double value = QStringView(fileName).mid(open + 1, close - open - 1).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : -1;
}

// With a null list this is an existence test that decodes nothing, so a ".jpg" that cannot be read
// still counts. A given list is replaced as a whole at the end; if the folder is missing it keeps
// its contents.
bool PMSavedIndexImageWrapper::indexImageWrappers(PMIndexImageWrappers* wrappers, const QString& path)
{
    if (path.isEmpty())
        return false;
    if (!platform::fileStatus(path).isFolder)
        return false;
    QStringList names = platform::folderEntryNames(path);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return platform::localizedStandardCompare(a, b) < 0; });
    PMIndexImageWrappers found;
    // Frames are made with an area of the side squared: anything far larger in the folder
    // is read reduced, and no more frames than are ever made, so that what someone put
    // there cannot fill the memory.
    const int side = PMStandardIndexImageSide();
    const QSize largest(4 * side, 4 * side);
    int read = 0;
    for (const QString& name : names) {
        if (!name.toLower().endsWith(QLatin1String(".jpg")) || !platform::fileStatus(path + QLatin1Char('/') + name).isFile)
            continue;
        if (!wrappers)
            return true;
        // Counted before decoding, so unreadable files use up the limit too and a folder full of
        // them cannot prolong the loop.
        if (++read > kPMMaximumStandardIndexImageCount)
            break;
        const QString filePath = path + QLatin1Char('/') + name;
        platform::ImagePtr image = PMImageWithContentsOfFile(filePath, largest);
        if (!image)
            continue; // an unreadable file is skipped
        image->associatedSourcePath = filePath;
        auto wrapper = std::make_shared<PMSavedIndexImageWrapper>();
        wrapper->setImage(std::move(image));
        wrapper->setTimestamp(timestampOfFileName(name));
        found.push_back(std::move(wrapper));
    }
    if (!wrappers)
        return false;
    const bool any = !found.empty();
    *wrappers = std::move(found);
    return any;
}

// Callers rely on the difference between nothing (no folder) and an empty list (a folder without
// readable frames): frames are grabbed from the movie only in the first case.
std::optional<PMIndexImageWrappers> PMSavedIndexImageWrapper::indexImageWrappersAtPath(const QString& path)
{
    if (!platform::fileStatus(path).isFolder)
        return std::nullopt;
    PMIndexImageWrappers wrappers;
    indexImageWrappers(&wrappers, path);
    return wrappers;
}

void PMSortIndexImageWrappersByTime(PMIndexImageWrappers& wrappers)
{
    std::stable_sort(wrappers.begin(), wrappers.end(), [](const PMIndexImageWrapperPtr& a, const PMIndexImageWrapperPtr& b) {
        auto* ga = dynamic_cast<PMGeneratedIndexImageWrapper*>(a.get());
        auto* gb = dynamic_cast<PMGeneratedIndexImageWrapper*>(b.get());
        // Two grabbed frames are compared by their exact media times; other pairs fall back to
        // seconds, where -1 sorts before 0.
        if (ga && gb && ga->CMTimestamp().isNumeric() && gb->CMTimestamp().isNumeric())
            return ga->compare(*gb) < 0;
        return a->timestamp() < b->timestamp();
    });
}

// ---- Settings

namespace {

DictionaryPtr& processIndexImageSettings()
{
    static DictionaryPtr settings;
    return settings;
}

struct Range {
    const QString* key;
    long long low, high, fallback;
};

} // namespace

DictionaryPtr PMIndexImageViewSettings::defaultIndexImageSettings()
{
    using namespace PMIndexImageSettingsKeys;
    auto settings = Dictionary::make();
    settings->setValue(numberOfImages, Value((long long)(30)));
    settings->setValue(maximumNumberOfColumns, Value((long long)(6)));
    settings->setValue(singleImageWidth, Value((long long)(200)));
    settings->setValue(spacing, Value((long long)(10)));
    settings->setValue(border, Value((long long)(2)));
    settings->setValue(dropShadows, Value(true));
    settings->setValue(timestamps, Value(true));
    return settings;
}

// Keys that are absent stay absent, and keys outside the table pass through unchanged. For the
// number of images, "250" becomes 250, "5000" becomes 1000 and "abc" becomes 30.
DictionaryPtr PMIndexImageViewSettings::clampedIndexImageSettings(const DictionaryPtr& settings)
{
    using namespace PMIndexImageSettingsKeys;
    auto result = settings ? deeplyMutableCopy(settings) : Dictionary::make();
    if (!result)
        result = Dictionary::make();
    const Range ranges[] = {
        {&numberOfImages, 1, 1000, 30}, {&maximumNumberOfColumns, -10000, 1000, 6}, {&singleImageWidth, 70, 1000, 200},
        {&spacing, 0, 1000, 10},        {&border, 0, 1000, 2},
    };
    for (const Range& range : ranges) {
        const Value value = result->value(*range.key);
        if (value.isNull())
            continue;
        bool ok = value.isNumber();
        double number = ok ? value.toDouble() : double(range.fallback);
        if (value.isString()) {
            number = value.string().trimmed().toDouble(&ok);
            if (!ok)
                number = double(range.fallback);
        }
        // Clamping comes before rounding so that a huge number still fits the integer. Text such
        // as "inf" or "nan" parses successfully, hence the separate test for finite values.
        long long clamped = std::isfinite(number) ? std::llround(std::clamp(number, double(range.low), double(range.high))) : range.fallback;
        // Negative column counts are let through, but zero is not: 0.4 rounds to 0 and becomes 1.
        // The key is recognised by its address, not its text.
        if (range.key == &maximumNumberOfColumns && clamped == 0)
            clamped = 1;
        result->setValue(*range.key, Value((long long)(clamped)));
    }
    return result;
}

DictionaryPtr PMIndexImageViewSettings::indexImageSettings()
{
    DictionaryPtr& settings = processIndexImageSettings();
    if (!settings) {
        const Value stored = platform::UserDefaults::standard().objectForKey(PMIndexImageSettingsKeys::defaultsKey);
        // Defaults are not merged into a stored dictionary, so a key missing there is missing here
        // as well.
        settings = stored.isDictionary() ? clampedIndexImageSettings(stored.dictionary()) : defaultIndexImageSettings();
    }
    return settings;
}

void PMIndexImageViewSettings::resetIndexImageSettings()
{
    processIndexImageSettings().reset();
}

// ---- Working settings

namespace {
const char kWorkingSettingsKey = 0; // its address names the record's associated value
}

// Takes over the caller's reference. If someone else still holds the generator, it is destroyed
// where that last reference is dropped, not here.
void PMReleaseIndexImageFrameGenerator(std::shared_ptr<PMIndexImageFrameGenerator> generator)
{
    if (!generator)
        return;
    generator->cancelAllImageGeneration();
    // Ending a generator waits for the frame it decodes: never on the main thread.
    platform::dispatchAsyncGlobal([last = std::move(generator)]() mutable { last.reset(); });
}

// Without this the member's own destruction could end the generator on the thread that drops the
// settings, which may be the main thread.
PMIndexImageWorkingSettings::~PMIndexImageWorkingSettings()
{
    PMReleaseIndexImageFrameGenerator(std::move(generator));
}

PMIndexImageWorkingSettingsPtr indexImageSettings(PMMovieRepresentationPrototype& movie)
{
    return movie.associatedValue(&kWorkingSettingsKey).objectAs<PMIndexImageWorkingSettings>();
}

void setIndexImageSettings(PMMovieRepresentationPrototype& movie, PMIndexImageWorkingSettingsPtr settings)
{
    PMIndexImageWorkingSettingsPtr old = indexImageSettings(movie);
    // Setting the same object again leaves its generation running. Otherwise the old object is
    // stopped explicitly, because another holder may keep it alive after the record lets go.
    if (old && old != settings) {
        old->currentIndex.reset();
        if (old->generator)
            old->generator->cancelAllImageGeneration();
    }
    movie.setAssociatedValue(&kWorkingSettingsKey, settings ? Value(settings) : Value());
}

// 0 means that a generation runs but has delivered no frame yet, so it must not be confused with
// kPMNotFound.
long long currentIndexImageGenerationIndex(PMMovieRepresentationPrototype& movie)
{
    PMIndexImageWorkingSettingsPtr working = indexImageSettings(movie);
    return working && working->currentIndex ? *working->currentIndex : kPMNotFound;
}

void stopIndexImageGeneration(PMMovieRepresentationPrototype& movie)
{
    PMIndexImageWorkingSettingsPtr working = indexImageSettings(movie);
    if (!working)
        return;
    if (working->generator)
        working->generator->cancelAllImageGeneration();
    working->currentIndex.reset();
}
