/*
 * Turns a library record's URL into a playable asset and keeps one movie's state around it:
 * player, edits, natural size and frame rate. PMMovie::assetWithURL is the hub: it joins the parts
 * of a sequence folder, sends animated pictures (when conversion is on) and sets of frame images
 * through convertedURL, and replays the stored editing steps. A PMMovie gets its asset on the
 * calling thread through asset(), or from the worker that player() starts; adoptBuiltAsset takes
 * over the worker's result, so the accessors that need the asset call it first. The conversion
 * registry, the two installed callbacks and the conversion flag are shared by the whole process.
 */
#include "library/model/PMMovie.h"
#include "platform/Paths.h"
#include "platform/FileStatus.h"

#include "platform/ImageReading.h"
#include "platform/media/Player.h"

#include "foundation/PMLog.h"
#include "library/model/PMCachedSettings.h"
#include "platform/Format.h"
#include "platform/Queues.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"
#include "platform/media/ImageGenerator.h"
#include "platform/media/MovieWriter.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>

#include <cmath>
#include <condition_variable>
#include <mutex>

using platform::ArrayPtr;
using platform::Dictionary;
using platform::DictionaryPtr;
using platform::Image;
using platform::ImagePtr;
using platform::Value;
using namespace platform::media;

namespace {

// ---- Process-wide state

std::atomic<bool> gConvertsAnimatedImages{false};

// Guards both the asset values handler and the frame image transform. Users copy the callback
// under this lock and call it after releasing it, so a callback may itself install another one
// without a deadlock.
std::mutex& handlerMutex()
{
    static std::mutex m;
    return m;
}
// Held in a function's static, so it exists from the first call on, whatever the order in which
// other files' statics are set up. Read or write it only under handlerMutex().
PMAssetValuesHandler& assetValuesHandler()
{
    static PMAssetValuesHandler h;
    return h;
}
// Empty until PMSetFrameImageTransform installs one; frameImageAtTime then falls back to plain
// scaling. It has the same lock as the asset values handler.
PMFrameImageTransform& frameImageTransform()
{
    static PMFrameImageTransform t;
    return t;
}

// The auto-converted assets: conversion key -> converted file, or nothing (the null
// marker) when the conversion failed and the source file is used. One lock guards the
// registry, the conversions under way and the counter; it is held only to look up or
// mark, never while a conversion runs, so that choosing a movie never waits for one. A
// second request of a key being converted waits for that conversion's answer (on its own
// worker), and a key purged meanwhile drops what its conversion makes.
struct Registry {
    std::mutex mutex;
    // One condition serves all keys, so a finished conversion wakes every waiter and each looks up
    // its own key again.
    std::condition_variable converted;
    // A key is in here only once its conversion has ended. No entry means "not tried or purged",
    // an empty optional means "failed, use the source", and a path may still point to a file that
    // has since been deleted, so readers test that it exists.
    QHash<QString, std::optional<QString>> entries;
    QSet<QString> converting;
    // Keys from `converting` whose result is no longer wanted. The converting thread takes its key
    // out when it ends and deletes its output instead of registering it.
    QSet<QString> purgedWhileConverting;
    // Numbers the output files of frame image sets, whose joined keys are not used as file names.
    // Only a purge of everything sets it back to 1.
    int counter = 1;
};

// Called with the key just before a conversion does its work, on the thread that converts and
// without the registry's lock.
std::function<void(const QString&)>& conversionStartHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}
Registry& registry()
{
    static Registry r;
    return r;
}

// ---- Conversion writer

// Turns an animated image (sources empty: read from the source URL) or a set of frame
// images (two or more sources) into an H.264 movie at the output path.
bool writeConvertedMovie(const QStringList& sources, const QUrl& sourceURL, const QString& outputPath, QString* error)
{
    if (outputPath.isEmpty() || (!sourceURL.isValid() && sources.size() < 2)) {
        *error = QStringLiteral("nothing to convert");
        return false;
    }
    // The number of sources alone picks the mode: a set of frame images always brings at least two
    // paths, the record's own picture and one more.
    const bool animated = sources.size() < 2;
    ImagePtr representation;
    platform::AnimatedImageSourcePtr source;
    int frameCount = 0;
    if (animated) {
        const ImagePtr image = Image::imageWithContentsOfFile(sourceURL.toLocalFile());
        // Depending on the file this yields a source that reads frames one by one, or only a
        // representation that is stepped through; the loop below handles both.
        representation = image ? image->animatedBitmapImageRepWithURL(sourceURL, &frameCount, nullptr, &source) : nullptr;
        // A still picture ends here with fewer than two frames. The failure is then remembered for
        // its key, and the picture itself is opened.
        if (!representation || frameCount < 2) {
            *error = QStringLiteral("not an animated image");
            return false;
        }
    } else {
        const ImagePtr first = Image::imageWithContentsOfFile(sources.front());
        representation = first ? first->anyBitmapImageRep() : nullptr;
        if (!representation) {
            *error = QStringLiteral("cannot read the first frame image");
            return false;
        }
        frameCount = int(sources.size());
    }
    // The first picture fixes the size of the whole movie.
    const QSizeF pixelSize = representation->pixelSize();
    // An animation keeps its own frame delays in units of 1/600 second, so a delay of 0.1 s
    // becomes 60 units. A set of frame images uses the frame rate from the settings as its
    // timescale, with one unit per picture: at 25, each lasts 1/25 s. The clamp to 1 to 100 keeps
    // a zero or negative setting from becoming the timescale.
    int timescale = 600;
    if (!animated)
        timescale = int(std::clamp<qint64>(prefs::get(prefs::keys::ImageSelectionMovieFramesPerSecond), 1, 100));
    MovieWriter writer;
    if (!writer.startWriting(outputPath, pixelSize.toSize(), timescale, error))
        return false;
    qint64 time = 0;
    for (int i = 0; i < frameCount; ++i) {
        QImage frame;
        double delay = 0;
        if (animated) {
            if (source) {
                frame = source->imageAtIndex(i);
                delay = platform::PMAnimatedImageFrameDelay(source, i);
            } else {
                representation->setCurrentFrame(i);
                frame = representation->currentFrameImage();
                delay = representation->currentFrameDuration();
            }
        } else {
            const ImagePtr image = Image::imageWithContentsOfFile(sources[i]);
            if (image)
                frame = image->pixels();
        }
        // An unreadable frame is skipped before the time advances, so it leaves no gap: the next
        // frame takes its place in time.
        if (frame.isNull())
            continue;
        if (!writer.appendImage(frame, time, error))
            return false;
        // Every frame lasts at least one unit of time, so times always advance.
        time += animated ? std::max<qint64>(1, std::llround(delay * 600)) : 1;
    }
    // Counted from what was really written, since frames may have been skipped above. A single
    // frame is no movie, and the output is cancelled rather than finished.
    if (writer.framesWritten() <= 1) {
        writer.cancelWriting();
        *error = QStringLiteral("fewer than two frames could be read");
        return false;
    }
    // `time` now stands at the end of the last frame, so that frame keeps its full length too.
    return writer.finishWriting(time, error);
}

// A file name made from a conversion key: unique IDs are plain, but the key comes from the
// library index and must not lead out of the folder.
QString safeFileName(const QString& name)
{
    // For example "a/b" becomes "a_b", and "..": "_..". The leading underscore also keeps an empty
    // key from giving a bare ".mov", and the cut to 200 characters leaves room for the extension
    // within usual file name limits.
    QString safe = name;
    safe.replace(u'/', u'_');
    safe.replace(QChar(0), u'_');
    if (safe.isEmpty() || safe.startsWith(u'.'))
        safe.prepend(u'_');
    return safe.left(200);
}

// The converted movie for the key, made now when there is none; the source URL when the
// conversion fails or failed before.
QUrl convertedURL(const QString& key, const QString& fileName, const QStringList& sources, const QUrl& sourceURL)
{
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    for (;;) {
        // Looked up again after each wait: the conversion waited for may have succeeded, failed,
        // or been purged. In the last case there is no entry, and this thread goes on to convert
        // the key itself.
        if (const auto it = r.entries.constFind(key); it != r.entries.constEnd()) {
            if (!it->has_value())
                return sourceURL;
            // A converted movie that was cleaned away with the cache is made again.
            if (QFileInfo::exists(**it))
                return QUrl::fromLocalFile(**it);
            // The entry's file is gone, so the entry goes too; otherwise the checks below would
            // never lead to a new conversion.
            r.entries.remove(key);
        }
        if (!r.converting.contains(key))
            break;
        // Releases the lock while it sleeps. The loop around it also covers wakeups meant for
        // other keys.
        r.converted.wait(lock);
    }
    // Marked before the lock is released, so no second thread can start on the same key. From here
    // on the function must reach the matching remove below, or later requests for this key would
    // wait forever.
    r.converting.insert(key);
    lock.unlock();

    const auto hook = conversionStartHook();
    if (hook)
        hook(key);
    QString output;
    QString error;
    bool written = false;
    if (const QString folder = PMAutoConvertedAssetsFolder(true); !folder.isEmpty()) {
        output = folder + u'/' + safeFileName(fileName) + QStringLiteral(".mov");
        // A file left by an earlier run of the program is not in the registry: make it anew.
        QFile::remove(output);
        written = writeConvertedMovie(sources, sourceURL, output, &error);
    } else {
        error = QStringLiteral("no folder for converted movies");
    }

    // The mark, the purge note and the new entry change under one lock, so a waiter sees either
    // the conversion under way or its outcome, nothing in between.
    lock.lock();
    r.converting.remove(key);
    const bool purged = r.purgedWhileConverting.remove(key);
    if (purged) {
        // Purged while it ran: what it made goes, and the next request converts again.
        if (written)
            QFile::remove(output);
    } else {
        // A failure is stored as well: later requests get the source at once instead of repeating
        // a costly conversion that failed.
        r.entries.insert(key, written ? std::optional<QString>(output) : std::nullopt);
    }
    // Comes after the registry is up to date, since the waiters look there first.
    r.converted.notify_all();
    lock.unlock();
    if (!written && PMDebugLogEnabled())
        PMLog("[Debug] cannot convert <%@> to a movie: %@", sourceURL.toLocalFile(), error);
    // A purged conversion has just had its file deleted, so this caller too gets the source.
    return written && !purged ? QUrl::fromLocalFile(output) : sourceURL;
}

QString sizeDescription(QSizeF size)
{
    // The platform's size text, in the C locale.
    return platform::format("{%g, %g}", size.width(), size.height());
}

// Measures the asset on a worker and hands length and size to the installed handler on the main
// thread. The closures hold the asset and the ID by value, so the movie that asked may be gone by
// then.
void reportAssetValues(const PMAssetPtr& asset, const QString& uniqueLibraryID)
{
    if (!asset)
        return;
    // The file is opened and measured in the background (a picture stream of unknown size
    // and an animation's length are read from the file itself): only the answer reaches
    // the main thread, which a library's worth of them would otherwise keep busy.
    platform::dispatchAsyncGlobal([asset, uniqueLibraryID] {
        (void)asset->tracks(); // opens the file once
        // A length of 0 and an empty size mean "not known". One of them may go out that way, but
        // when both are unknown nothing is sent at all.
        qint64 seconds = 0;
        QString size;
        if (asset->statusOfValueForKey(QStringLiteral("duration")) == LoadStatus::Loaded)
            seconds = PMAssetDurationSeconds(asset);
        if (asset->statusOfValueForKey(QStringLiteral("tracks")) == LoadStatus::Loaded) {
            const QSizeF natural = PMAssetNaturalSize(asset);
            // A size under one pixel, as a sound file gives, counts as unknown.
            if (natural.width() >= 1 && natural.height() >= 1)
                size = sizeDescription(natural);
        }
        if (seconds <= 0 && size.isEmpty())
            return;
        platform::dispatchAsyncMain([seconds, size, uniqueLibraryID] {
            PMAssetValuesHandler handler;
            {
                // The handler is looked up on delivery, not when the measuring began, so one
                // installed or removed meanwhile takes effect for answers still on their way.
                std::lock_guard lock(handlerMutex());
                handler = assetValuesHandler();
            }
            if (handler)
                handler(seconds, size, uniqueLibraryID);
        });
    });
}

// Names compared as people read them: runs of digits by their value ("part 9" before
// "part 10"), the rest ignoring case.
int compareNumericAware(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Compare the digit runs by value without converting (they may be long).
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            // Leading zeros do not count, but one digit is kept: "007" equals "7", and "000"
            // becomes "0".
            while (da.size() > 1 && da.front() == u'0')
                da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.mid(1);
            // Without leading zeros the longer run is the larger number, so 9 comes before 10.
            // Runs of equal length compare digit by digit, which gives the order of their values
            // with no risk of overflow.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            // Equal numbers may differ in length, as "07" and "7" do, so each side skips its own
            // run.
            i = ei;
            j = ej;
            continue;
        }
        const int c = QStringView(a).mid(i, 1).compare(QStringView(b).mid(j, 1), Qt::CaseInsensitive);
        if (c != 0)
            return c;
        ++i;
        ++j;
    }
    // One text is used up: the one with something left sorts after the other, as "part 1 b" after
    // "part 1".
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

} // namespace

// ---- Free functions

qint64 PMRoundedSeconds(double seconds)
{
    if (!std::isfinite(seconds))
        return 0;
    const qint64 rounded = std::llround(seconds);
    // A short but real length shows as 1 second rather than 0: 0.3 rounds to 0 and gives 1, while
    // 0.05 and negative values give 0.
    if (rounded < 1)
        return seconds < 0.1 ? 0 : 1;
    return rounded;
}

qint64 PMAssetDurationSeconds(const PMAssetPtr& asset)
{
    if (!asset)
        return 0;
    const MediaTime d = asset->duration();
    return d.isNumeric() ? PMRoundedSeconds(d.seconds()) : 0;
}

// Answers -1 when there is no such local file, 0 for a still or unmeasurable picture, and
// otherwise at least 1 second.
qint64 PMAnimatedImageDuration(const QUrl& URL)
{
    if (!URL.isLocalFile() || !platform::pathExists(URL.toLocalFile()))
        return -1;
    // A still picture (a PNG without an animation chunk) is not decoded at all; the frames
    // of an animation are read one at a time and not kept.
    const QString path = URL.toLocalFile();
    if (!platform::AnimatedImageSource::isAnimatedImageFile(path))
        return 0;
    int frames = 0;
    double duration = 0;
    // One frame, or a total of at most 0.01 s, counts as a still picture.
    if (!platform::AnimatedImageSource::measure(path, &frames, &duration) || frames < 2 || duration <= 0.01)
        return 0;
    return duration < 1 ? 1 : PMRoundedSeconds(duration);
}

// The size in which the asset is shown, with each track's transform applied. It is empty for no
// asset and 0 x 0 when no picture track has a known size.
QSizeF PMAssetNaturalSize(const PMAssetPtr& asset)
{
    if (!asset)
        return {};
    double width = 0, height = 0;
    bool unknown = false;
    for (const Track& t : asset->tracks()) {
        if (!t.hasVisualCharacteristic())
            continue;
        double w = t.naturalSize.width(), h = t.naturalSize.height();
        if (w < 1 || h < 1) {
            unknown = true;
            continue;
        }
        // The box around the transformed picture, without its offset. A quarter turn has a = d = 0
        // and b, c = ±1, so 1920 x 1080 gives 1080 x 1920; abs() removes the sign that a turn or a
        // mirroring brings. With several tracks, width and height each take the largest value.
        const AffineTransform& m = t.preferredTransform;
        width = std::max(width, std::abs(m.a * w + m.c * h));
        height = std::max(height, std::abs(m.b * w + m.d * h));
    }
    // A picture stream whose size the media layer cannot tell (an animated WebP) is read
    // by the image reader, which knows it from the file's header.
    if (unknown && (width < 1 || height < 1) && !asset->isComposition() && asset->URL().isLocalFile()) {
        const QSize size = platform::imageFileSize(asset->URL().toLocalFile());
        if (size.width() >= 1 && size.height() >= 1)
            return QSizeF(size);
    }
    return QSizeF(width, height);
}

QString PMAutoConvertedAssetsFolder(bool create)
{
    return platform::privateCacheFolder(QStringLiteral("com.tolvane.Pellis.AutoConvertedAssets"), create);
}

// No list purges everything, the folder included; an empty list purges nothing. IDs match as
// prefixes of the keys, which also covers keys built from an ID: "ID.2" for a part of a sequence
// and "ID+other" for a frame image set starting with it.
void PMAutoConvertedAssetsPurge(const std::optional<QStringList>& uniqueLibraryIDs)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!uniqueLibraryIDs) {
        const QString folder = PMAutoConvertedAssetsFolder(false);
        if (QFileInfo::exists(folder))
            QDir(folder).removeRecursively();
        r.entries.clear();
        r.counter = 1;
        // Conversions under way cannot be stopped from here; each finds its key in this set when
        // it ends and removes its own output.
        r.purgedWhileConverting = r.converting;
        return;
    }
    // Comes before the early return below: a key under way has no entry yet, so the entries may be
    // empty while there is still something to mark.
    for (const QString& key : std::as_const(r.converting)) {
        for (const QString& id : *uniqueLibraryIDs)
            if (!id.isEmpty() && key.startsWith(id))
                r.purgedWhileConverting.insert(key);
    }
    if (uniqueLibraryIDs->isEmpty() || r.entries.isEmpty())
        return;
    for (auto it = r.entries.begin(); it != r.entries.end();) {
        bool matches = false;
        for (const QString& id : *uniqueLibraryIDs) {
            if (!id.isEmpty() && it.key().startsWith(id)) {
                matches = true;
                break;
            }
        }
        if (!matches) {
            ++it;
            continue;
        }
        if (it->has_value() && QFileInfo::exists(**it) && QFile::remove(**it)) {
            it = r.entries.erase(it);
        } else {
            *it = std::nullopt;
            ++it;
        }
    }
}

// Writes days:hours:minutes:seconds.milliseconds/1000, the form that PMMovieTimestampParse reads
// back. 3725.5 seconds gives "0:01:02:05.500/1000". Negative and non-finite times are written as
// zero.
QString PMMovieTimestampString(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    quint64 whole = quint64(std::floor(seconds));
    quint64 milliseconds = quint64(std::llround((seconds - double(whole)) * 1000));
    // Rounding can reach a full second: 59.9996 has 999.6 ms, which rounds to 1000 and must carry
    // over, giving "0:00:01:00.000/1000".
    if (milliseconds >= 1000) {
        whole += milliseconds / 1000;
        milliseconds %= 1000;
    }
    const quint64 days = whole / 86400;
    const quint64 rest = whole % 86400;
    return platform::format("%qu:%02qu:%02qu:%02qu.%03qu/1000", days, rest / 3600, rest % 3600 / 60, rest % 60, milliseconds);
}

// Returns -1 for text that does not have four readable fields. The part after the slash is
// ignored, since the seconds field already holds the fraction: "0:01:02:05.500/1000" gives 3600 +
// 120 + 5.5 = 3725.5.
double PMMovieTimestampParse(const QString& text)
{
    const QString time = text.section(u'/', 0, 0);
    const QStringList fields = time.split(u':');
    if (fields.size() != 4)
        return -1;
    double result = 0;
    const double factors[3] = {86400, 3600, 60};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const qint64 v = fields[i].trimmed().toLongLong(&ok);
        if (!ok)
            return -1;
        result += double(v) * factors[i];
    }
    bool ok = false;
    const double secondsField = fields[3].trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(secondsField))
        return -1;
    result += secondsField;
    return std::isfinite(result) ? result : -1;
}

// Changes the composition in place: action 1 keeps only the given range, action 2 removes it.
// Returns the step's name as stored in the record, or an empty text when nothing was changed,
// which callers take as failure.
QString PMMovieApplyEditingStep(const CompositionPtr& composition, int action, double start, double length)
{
    if (!composition || (action != 1 && action != 2) || !std::isfinite(start) || !std::isfinite(length))
        return {};
    const MediaTime duration = composition->duration();
    if (!duration.isNumeric() || duration.value <= 0)
        return {};
    // All sums are done in whole units of the composition's own timescale, so that the ranges meet
    // exactly. In a 10 s movie at 600 units per second (D = 6000), start 2 and length 3 give S =
    // 1200 and L = 1800.
    const qint64 scale = duration.timescale;
    qint64 D = duration.value;
    // The start lies inside the movie (a start beyond the end means its last time unit).
    const qint64 S = std::clamp<qint64>(std::llround(std::max(0.0, start) * double(scale)), 0, D - 1);
    // A range running past the end is cut off there. One that rounds to zero units changes
    // nothing.
    const qint64 L = std::min<qint64>(D - S, std::llround(std::max(0.0, length) * double(scale)));
    if (L <= 0)
        return {};
    const auto range = [&](qint64 from, qint64 count) { return TimeRange{MediaTime::make(from, int(scale)), MediaTime::make(count, int(scale))}; };
    if (action == 2) {
        // Deleting all of it would leave nothing to play.
        if (L >= D)
            return {};
        composition->removeTimeRange(range(S, L));
        // The original asset is associated only while the composition is the whole unchanged file;
        // after a cut that no longer holds.
        composition->setAssociatedOriginalAsset(nullptr);
        return QStringLiteral("Delete");
    }
    // Removing the head first moves the wanted range to time 0, so the tail then starts at L. With
    // S = 1200, L = 1800 and D = 6000, units 0 to 1200 go, D becomes 4800, and 1800 to 4800 goes,
    // which leaves 1800 units.
    if (S >= 1) {
        composition->removeTimeRange(range(0, S));
        D -= S;
    }
    if (D > L)
        composition->removeTimeRange(range(L, D - L));
    composition->setAssociatedOriginalAsset(nullptr);
    return QStringLiteral("Trim");
}

void PMSetConversionStartHookForTesting(std::function<void(const QString& key)> hook)
{
    conversionStartHook() = std::move(hook);
}

// The converted file for the key, or an empty text when there is none, the conversion failed or
// the file is gone. It never starts a conversion.
QString PMAutoConvertedAssetPath(const QString& key)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.entries.constFind(key);
    if (it == r.entries.constEnd() || !it->has_value() || !QFileInfo::exists(**it))
        return {};
    return **it;
}

// True when the key needs no conversion before it can be opened. That includes a failed one,
// because convertedURL then answers with the source at once.
bool PMAutoConvertedAssetIsAvailable(const QString& key)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.entries.constFind(key);
    return it != r.entries.constEnd() && (!it->has_value() || QFileInfo::exists(**it));
}

void PMSetConvertsAnimatedImagesToMovies(bool converts)
{
    gConvertsAnimatedImages = converts;
    // The records decide with the same flag whether an animation counts as a still image.
    PMCachedSettings::convertAnimatedImagesToMovies = converts;
}

bool PMConvertsAnimatedImagesToMovies()
{
    return gConvertsAnimatedImages;
}

// Replaces the handler for the whole process; an empty one stops the reports from being delivered.
void PMSetAssetValuesHandler(PMAssetValuesHandler handler)
{
    std::lock_guard lock(handlerMutex());
    assetValuesHandler() = std::move(handler);
}

void PMSetFrameImageTransform(PMFrameImageTransform transform)
{
    std::lock_guard lock(handlerMutex());
    frameImageTransform() = std::move(transform);
}

// Tells two cases apart: nullopt means the URL is no movie sequence folder, while an empty list
// means it is one but has no parts, which assetWithURL treats as a failure.
std::optional<QStringList> PMSequencePaths(const QUrl& URL)
{
    if (!URL.isLocalFile())
        return std::nullopt;
    const QString folder = URL.toLocalFile();
    if (!platform::fileStatus(folder).isFolder)
        return std::nullopt;
    static const char* const suffixes[] = {".mseq", ".moviesequence", ".pms", ".qms"};
    bool isSequence = false;
    const QString folderName = QFileInfo(folder).fileName();
    for (const char* suffix : suffixes)
        isSequence = isSequence || folderName.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
    if (!isSequence)
        return std::nullopt;
    // Listed by the names' bytes: parts whose names are not UTF-8 are parts too. Hidden
    // files are no parts.
    QStringList names;
    for (const QString& name : platform::folderEntryNames(folder))
        if (!name.startsWith(u'.') && platform::fileStatus(folder + u'/' + name).isFile)
            names.append(name);
    const auto baseName = [](const QString& name) {
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot < 0 ? name : name.left(dot);
    };
    // The names are compared without extension first, so "a.mov" comes before "a 2.mov"; with the
    // extensions the space would sort ahead of the dot. The full names decide only between equal
    // base names such as "a.mov" and "a.mp4".
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) {
        const int c = compareNumericAware(baseName(a), baseName(b));
        return c != 0 ? c < 0 : compareNumericAware(a, b) < 0;
    });
    QStringList paths;
    for (const QString& name : names)
        paths << folder + u'/' + name;
    return paths;
}

// Judges by the extension alone and opens nothing, so a still PNG passes too. It is found out in
// writeConvertedMovie, after which its source is used.
bool PMIsAnimatedImageURL(const QUrl& URL)
{
    const QString extension = QFileInfo(URL.path()).suffix().toLower();
    return extension == QLatin1String("gif") || extension == QLatin1String("png") || extension == QLatin1String("webp");
}

// ---- Frame grabs

ImagePtr frameImageAtTime(const PMAssetPtr& asset, double seconds, bool flipHorizontally, int angle, const DictionaryPtr& visibleArea, const Value& aspectRatio,
    QSizeF maximumSize)
{
    if (!asset || !std::isfinite(seconds))
        return nullptr;
    ImageGenerator generator(asset);
    generator.setAppliesPreferredTrackTransform(true);
    // With no tolerance on either side the generator is asked for the frame at exactly this time,
    // not for a nearby one that is quicker to reach.
    generator.setRequestedTimeToleranceBefore(MediaTime::zero());
    generator.setRequestedTimeToleranceAfter(MediaTime::zero());
    const QImage frame = generator.copyImageAtTime(MediaTime::withSeconds(seconds));
    if (frame.isNull())
        return nullptr;
    const ImagePtr image = Image::make(frame); // one pixel is one point
    PMFrameImageTransform transform;
    {
        std::lock_guard lock(handlerMutex());
        transform = frameImageTransform();
    }
    // An installed transform does all the work, the size limit included. Without one, flipping,
    // angle, visible area and aspect ratio have no effect and only the size limit applies.
    if (transform)
        return transform(image, flipHorizontally, angle, visibleArea, aspectRatio, maximumSize);
    // Only ever shrinks, keeping the proportions: 1920 x 1080 within 640 x 640 becomes 640 x 360.
    // A limit under one point means no limit.
    if (maximumSize.width() >= 1 && maximumSize.height() >= 1 && (frame.width() > maximumSize.width() || frame.height() > maximumSize.height()))
        return Image::make(frame.scaled(maximumSize.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return image;
}

// ---- Assets

PMAssetPtr PMMovie::assetWithURL(const QUrl& URL, const QString& identifier, const PMFrameImageMovieRepresentations& frameImageMovieRepresentations,
    const AssetOptions& options)
{
    QUrl url = URL;
    QStringList sources;
    QString key;
    QString fileName;
    // Without frame images the URL is a movie, a picture or a sequence folder. With them, the
    // URL's own file is the first picture of a set that becomes one movie.
    if (frameImageMovieRepresentations.empty()) {
        if (const std::optional<QStringList> parts = PMSequencePaths(url)) {
            if (parts->isEmpty())
                return nullptr;
            if (parts->size() >= 2)
                return assetWithSequencePaths(*parts, identifier, options);
            // A sequence of one part is opened as that file, under the record's own ID and without
            // a composition.
            url = QUrl::fromLocalFile(parts->front());
        }
        if (!PMConvertsAnimatedImagesToMovies() || !PMIsAnimatedImageURL(url))
            return Asset::assetWithURL(url, options);
        key = identifier;
        fileName = identifier;
    } else {
        sources << url.toLocalFile();
        QStringList ids = {identifier};
        for (const PMFrameImageMovieRepresentation& frame : frameImageMovieRepresentations) {
            sources << frame.URL.toLocalFile();
            ids << frame.uniqueLibraryID;
        }
        // The key names every record in order, so the same pictures in another order are another
        // movie. The first ID leads, which lets a purge by that ID find it.
        key = ids.join(u'+');
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // The joined key could outgrow the length safeFileName keeps, and two long sets could then
        // share a file; a number stays short. It advances even when the key turns out to be
        // converted already, so gaps in the numbers are normal.
        fileName = QStringLiteral("+%1").arg(r.counter++);
    }
    // convertedURL may run a whole conversion or wait for another thread's, so this call can take
    // long.
    return Asset::assetWithURL(convertedURL(key, fileName, sources, url), options);
}

// Lays the parts end to end in one composition, using the first video and first audio track of
// each. One part that cannot be opened or inserted fails the whole sequence; the result is also
// null when no part has video or audio.
PMAssetPtr PMMovie::assetWithSequencePaths(const QStringList& paths, const QString& identifier, const AssetOptions& options)
{
    CompositionPtr composition;
    // 0 means the track has not been added yet: each is made when the first part that needs it
    // comes up.
    int videoTrack = 0, audioTrack = 0;
    MediaTime insertionTime = MediaTime::zero();
    int number = 1;
    for (const QString& path : paths) {
        // Each part gets its own identifier, "ID.1", "ID.2" and so on, so that animated pictures
        // among the parts are converted and registered separately.
        const PMAssetPtr part = assetWithURL(QUrl::fromLocalFile(path), QStringLiteral("%1.%2").arg(identifier).arg(number++), {}, options);
        if (!part) {
            PMLog("cannot create asset for movie sequence path: %@", path);
            return nullptr;
        }
        const MediaTime duration = part->duration();
        const std::vector<Track> video = part->tracksWithMediaType(MediaType::Video);
        const std::vector<Track> audio = part->tracksWithMediaType(MediaType::Audio);
        const TimeRange whole = {MediaTime::zero(), duration};
        if (!video.empty()) {
            if (!composition)
                composition = Composition::composition();
            if (!videoTrack)
                videoTrack = composition->addMutableTrack(MediaType::Video);
            QString error = duration.isNumeric() ? QString() : QStringLiteral("the part has no duration");
            if (!error.isEmpty() || !composition->insertTimeRange(whole, part, video.front().trackID, videoTrack, insertionTime, &error)) {
                PMLog("movie sequence video asset insertion error: %@ (path: %@)", error, path);
                return nullptr;
            }
        }
        if (!audio.empty()) {
            if (!composition)
                composition = Composition::composition();
            if (!audioTrack)
                audioTrack = composition->addMutableTrack(MediaType::Audio);
            QString error = duration.isNumeric() ? QString() : QStringLiteral("the part has no duration");
            if (!error.isEmpty() || !composition->insertTimeRange(whole, part, audio.front().trackID, audioTrack, insertionTime, &error)) {
                PMLog("movie sequence audio asset insertion error: %@ (path: %@)", error, path);
                return nullptr;
            }
        }
        // Both tracks share this position, and it moves by the part's whole length. A part without
        // sound therefore leaves a silent stretch, and the sound of later parts stays with their
        // picture.
        if (duration.isNumeric())
            insertionTime = insertionTime + duration;
    }
    return composition;
}

// Opens the asset, wraps it in a composition if it is to be edited, and replays the stored steps.
// Passing `canEdit` asks for an editable asset even when there are no steps. Where wrapping fails,
// the plain asset comes back with the flag false, so the movie still plays.
PMAssetPtr PMMovie::assetWithURL(const QUrl& URL, const QString& uniqueLibraryID, const PMFrameImageMovieRepresentations& frameImageMovieRepresentations,
    const ArrayPtr& editingActionDescriptions, bool* canEdit)
{
    AssetOptions options;
    options.preferPreciseDurationAndTiming = true;
    PMAssetPtr asset = assetWithURL(URL, uniqueLibraryID, frameImageMovieRepresentations, options);
    bool editable = false;
    // Every way out goes through here, so the flag is always set and the values are reported once,
    // for the edited result. `editable` is captured by reference and read at the moment of the
    // call. Movies made of frame images report nothing.
    const auto done = [&](PMAssetPtr result) {
        if (canEdit)
            *canEdit = editable;
        if (result && frameImageMovieRepresentations.empty())
            reportAssetValues(result, uniqueLibraryID);
        return result;
    };
    if (!asset)
        return done(nullptr);
    const bool hasSteps = editingActionDescriptions && !editingActionDescriptions->isEmpty();
    // Nobody wants to edit and nothing was edited, so the asset is used directly without a
    // composition.
    if (!canEdit && !hasSteps)
        return done(asset);
    if (!asset->isComposition()) {
        const CompositionPtr composition = Composition::composition();
        const MediaTime duration = asset->duration();
        if (!duration.isNumeric() || duration.value <= 0 || !composition->insertTimeRange({MediaTime::zero(), duration}, asset, MediaTime::zero()))
            return done(asset);
        const std::vector<Track> sourceVideo = asset->tracksWithMediaType(MediaType::Video);
        const std::vector<Track> compositionVideo = composition->tracksWithMediaType(MediaType::Video);
        // The transforms are carried over by hand so that a turned recording keeps its orientation
        // and natural size. The tracks are paired by position, which only makes sense when both
        // sides have the same number.
        if (!sourceVideo.empty() && sourceVideo.size() == compositionVideo.size()) {
            for (size_t i = 0; i < sourceVideo.size(); ++i)
                composition->setPreferredTransform(compositionVideo[i].trackID, sourceVideo[i].preferredTransform);
        }
        // Set while the composition is still the whole file; the first editing step that applies
        // clears it.
        composition->setAssociatedOriginalAsset(asset);
        asset = composition;
    }
    editable = true;
    // This cast relies on the block above: by now the asset is a composition, either from a
    // sequence or made here.
    const CompositionPtr composition = std::static_pointer_cast<Composition>(asset);
    if (!hasSteps || composition->duration().value <= 0)
        return done(asset);
    for (const Value& step : *editingActionDescriptions) {
        const DictionaryPtr d = step.dictionary();
        const QString action = d ? d->value(QStringLiteral("Action")).string() : QString();
        // The range is stored as "start~length", not "start~end", in the form that
        // PMMovieTimestampString writes.
        const QStringList range = d ? d->value(QStringLiteral("Range")).string().split(u'~') : QStringList();
        const double length = range.size() == 2 ? PMMovieTimestampParse(range[1]) : -1;
        const double start = range.size() == 2 ? PMMovieTimestampParse(range[0]) : -1;
        // Missing and unreadable fields arrive as -1 and are refused here. As with any step that
        // cannot be applied, the replay stops and the earlier steps stay.
        if (range.size() != 2 || !(length > 0) || start < 0) {
            PMLog("bogus time range for <%@> editing action in <%@>", action, URL.toString());
            break;
        }
        int code = 0;
        if (action == QLatin1String("Trim"))
            code = 1;
        else if (action == QLatin1String("Delete") || action == QLatin1String("Cut"))
            code = 2;
        else {
            PMLog("unsupported <%@> editing action in <%@>", action, URL.toString());
            break;
        }
        // The steps build on each other: after one that cannot apply, the later ones would
        // cut the wrong times. The earlier ones stay.
        if (PMMovieApplyEditingStep(composition, code, start, length).isEmpty()) {
            PMLog("cannot apply <%@> editing action <%@> to <%@>: it and the later ones are skipped", action,
                  d->value(QStringLiteral("Range")).string(), URL.toString());
            break;
        }
    }
    return done(asset);
}

PMAssetPtr PMMovie::assetWithURL(const QUrl& URL, const QString& uniqueLibraryID, const ArrayPtr& editingActionDescriptions)
{
    return assetWithURL(URL, uniqueLibraryID, {}, editingActionDescriptions, nullptr);
}

// ---- The player's extension

void setCurrentTimeValue(platform::media::Player& player, double seconds)
{
    // Negative and NaN times go to the start, and times past the end go to the end.
    const double target = seconds < 0 || std::isnan(seconds) ? 0 : std::min(seconds, durationValue(&player));
    // A target within 0.01 s of the current position is left alone, which saves a needless seek.
    if (std::fabs(target - player.currentTime()) > 0.01)
        player.seekToTime(target, true);
}

// Safe to call with a null player: without a player, an asset or a finite time the answer is 0.
double currentTimeValue(const platform::media::Player* player)
{
    return player && player->currentAsset() && std::isfinite(player->currentTime()) ? player->currentTime() : 0;
}

double durationValue(const platform::media::Player* player)
{
    return player && player->currentAsset() && std::isfinite(player->duration()) ? player->duration() : 0;
}

platform::ImagePtr frameImageAtCurrentTimeFlippedHorizontally(platform::media::Player& player, bool flipHorizontally, int angle, const DictionaryPtr& visibleArea,
    const Value& aspectRatio, QSizeF maximumSize)
{
    // The player is paused while the frame is fetched, so the time read is that of the picture
    // being shown; afterwards the earlier rate is set again. A player already at rest is not
    // touched.
    const float rate = player.rate();
    if (rate != 0)
        player.pause();
    platform::ImagePtr image = frameImageAtTime(player.currentAsset(), player.currentTime(), flipHorizontally, angle, visibleArea, aspectRatio, maximumSize);
    if (rate != 0)
        player.setRate(rate);
    return image;
}

// ---- The movie

PMMovie::PMMovie(const PMMovieRepresentationValues& movieRepresentation)
    : m_URL(movieRepresentation.URL)
    , m_uniqueLibraryID(movieRepresentation.uniqueLibraryID)
    , m_frameImageMovieRepresentations(movieRepresentation.frameImageMovieRepresentations)
    , m_editingActionDescriptions(platform::Array::make())
{
    // The steps are copied into an array of the movie's own, because editWithAction appends to it
    // and the caller's array must not change with it.
    if (movieRepresentation.editingSteps) {
        for (const Value& step : *movieRepresentation.editingSteps)
            m_editingActionDescriptions->append(step);
    }
    // Brings any angle into 0 to 359, as % keeps the sign of a negative number: -90 becomes 270.
    // Only quarter turns, 90 and 270, swap width and height.
    const int angle = ((movieRepresentation.angle % 360) + 360) % 360;
    m_rotatesNaturalSize = angle % 180 == 90;
}

// The asset that the player's worker built, once it is there.
struct PMMovie::AssetBuild {
    // The worker writes the other two fields first and then sets this with release order;
    // adoptBuiltAsset reads it with acquire order. Until it is true, the other fields must not be
    // read.
    std::atomic<bool> done{false};
    PMAssetPtr asset;
    bool canEdit = false;
};

// Takes over the worker's asset once it is finished and otherwise returns at once, without
// waiting. Dropping m_build marks the handover as done.
void PMMovie::adoptBuiltAsset()
{
    if (!m_build || !m_build->done.load(std::memory_order_acquire))
        return;
    m_asset = m_build->asset;
    m_canEdit = m_build->canEdit;
    m_assetBuilt = true;
    m_build.reset();
}

// Builds the asset on the calling thread unless the player's worker is at it. Null can therefore
// mean "not there yet" as well as "cannot be opened".
PMAssetPtr PMMovie::asset()
{
    adoptBuiltAsset();
    // While the player's worker builds it, the asset is not there yet (it is never built twice).
    if (!m_assetBuilt && !m_build && !m_URL.isEmpty()) {
        // Set whatever the outcome, so a file that failed to open is not tried again on every
        // call.
        m_assetBuilt = true;
        m_asset = assetWithURL(m_URL, m_uniqueLibraryID, m_frameImageMovieRepresentations, m_editingActionDescriptions, &m_canEdit);
    }
    return m_asset;
}

// Does not start a build itself; the flag only becomes known with the asset, through asset() or
// player().
bool PMMovie::canEdit()
{
    adoptBuiltAsset();
    return m_canEdit;
}

void PMLogEngineMessagesOfPlayer(platform::media::Player& player)
{
    // The player is also the context object, so the connection ends with it. Errors are always
    // logged, other messages only with the debug log on.
    QObject::connect(&player, &platform::media::Player::engineMessage, &player,
                     [](platform::media::EngineMessageLevel level, const QString& module, const QString& text) {
                         if (level == platform::media::EngineMessageLevel::Error)
                             PMLog("[mpv] %@: %@", module, text);
                         else if (PMDebugLogEnabled())
                             PMLog("[Debug] [mpv] %@: %@", module, text);
                     });
}

// Made on first use and then kept. There is none for a movie without a URL or one whose asset is
// already known to have failed.
PMPlayerPtr PMMovie::player()
{
    adoptBuiltAsset();
    if (m_player || m_URL.isEmpty() || (m_assetBuilt && !m_asset))
        return m_player;
    m_player = std::make_shared<platform::media::Player>();
    PMLogEngineMessagesOfPlayer(*m_player);
    if (m_assetBuilt) {
        m_player->replaceCurrentItemWithAsset(m_asset);
        return m_player;
    }
    // The file is opened, probed (a converted animation made) and edited on a worker: the
    // window never waits on a file. The player plays it when it is there.
    m_build = std::make_shared<AssetBuild>();
    // The worker gets its own copy of the steps, since the movie's array may grow while the worker
    // reads it.
    const platform::ArrayPtr steps = platform::Array::make();
    for (const Value& step : *m_editingActionDescriptions)
        steps->append(step);
    // The closure holds values and a share of the build record but never the movie itself, so the
    // movie may be destroyed while the worker still runs.
    m_player->replaceCurrentItemWithAssetBuiltBy(
        [build = m_build, url = m_URL, id = m_uniqueLibraryID, frames = m_frameImageMovieRepresentations, steps] {
            bool canEdit = false;
            PMAssetPtr built = assetWithURL(url, id, frames, steps, &canEdit);
            build->asset = built;
            build->canEdit = canEdit;
            build->done.store(true, std::memory_order_release);
            return built;
        },
        {});
    return m_player;
}

// Applies one edit to the movie's composition and returns the step for the caller to store, or
// null when nothing was changed. The last argument is an end time, but the step is applied and
// stored with a length.
DictionaryPtr PMMovie::editWithAction(int action, double betweenStart, double andEnd)
{
    // The asset the player's worker built is taken first: until then the flag is not known.
    if (!canEdit())
        return nullptr;
    const PMAssetPtr current = asset();
    if (!current || !current->isComposition()) {
        m_canEdit = false;
        return nullptr;
    }
    const auto composition = std::static_pointer_cast<Composition>(current);
    const double length = andEnd - betweenStart;
    const QString name = PMMovieApplyEditingStep(composition, action, betweenStart, length);
    if (name.isEmpty())
        return nullptr;
    // An edit from 2 s to 5 s is stored as "0:00:00:02.000/1000~0:00:00:03.000/1000", which
    // assetWithURL can replay when the movie is opened again.
    const DictionaryPtr step = Dictionary::make({
        {QStringLiteral("Action"), name},
        {QStringLiteral("Range"), PMMovieTimestampString(betweenStart) + u'~' + PMMovieTimestampString(length)},
    });
    m_editingActionDescriptions->append(step);
    // The player goes on with the changed timeline from where it stood.
    if (m_player) {
        // Read before the item is replaced, and limited to the new length, which the edit may have
        // made shorter than the old position.
        const double at = std::min(m_player->currentTime(), PMAssetDurationSeconds(composition) > 0 ? composition->duration().seconds() : 0.0);
        m_player->replaceCurrentItemWithAsset(composition);
        m_player->seekToTime(at);
    }
    if (m_frameImageMovieRepresentations.empty())
        reportAssetValues(composition, m_uniqueLibraryID);
    return step;
}

// The ratio is height over width: at a width of 1920, 0.5625 gives a height of 1080. It changes
// only a size already worked out, and lasts until that is invalidated.
void PMMovie::setAspectRatio(double aspectRatio)
{
    if (m_naturalSize.width() > 1)
        m_naturalSize.setHeight(m_naturalSize.width() * aspectRatio);
}

void PMMovie::setRotatesNaturalSize(bool rotatesNaturalSize)
{
    if (m_rotatesNaturalSize == rotatesNaturalSize)
        return;
    m_rotatesNaturalSize = rotatesNaturalSize;
    // This drops a custom visible area along with the old size; a caller that has one must pass it
    // again afterwards.
    invalidateNaturalSizeWithCustomVisibleArea(nullptr);
}

void PMMovie::invalidateNaturalSizeWithCustomVisibleArea(const DictionaryPtr& visibleArea)
{
    // Must be cleared first: naturalSize() returns a size it already has, so the area would
    // otherwise be applied to an already reduced one.
    m_naturalSize = QSizeF();
    if (!visibleArea)
        return;
    const QSizeF full = naturalSize();
    const double w = visibleArea->value(QStringLiteral("w")).toDouble();
    const double h = visibleArea->value(QStringLiteral("h")).toDouble();
    // w and h are fractions of the full picture: 0.5 and 0.5 of 1920 x 1080 give 960 x 540.
    m_naturalSize = QSizeF(std::round(full.width() * w), std::round(full.height() * h));
}

QSizeF PMMovie::naturalSize()
{
    // A width under 1 means "not known". While the asset is still being built the result is empty,
    // so the next call asks again and no wrong size is kept.
    if (m_naturalSize.width() < 1) {
        QSizeF size = PMAssetNaturalSize(asset());
        if (m_rotatesNaturalSize)
            size.transpose();
        m_naturalSize = size;
    }
    return m_naturalSize;
}

QSizeF PMMovie::naturalSizeWithMagnification(double magnification)
{
    const QSizeF size = naturalSize();
    return QSizeF(std::round(size.width() * magnification), std::round(size.height() * magnification));
}

float PMMovie::frameRate()
{
    // A negative value means "not worked out yet". The highest rate among the video tracks counts,
    // and 24 stands in where none reports at least 1.
    if (m_frameRate < 0) {
        float rate = 0;
        const PMAssetPtr current = asset();
        if (current) {
            for (const Track& t : current->tracksWithMediaType(MediaType::Video))
                rate = std::max(rate, t.nominalFrameRate);
        }
        // Not kept while the asset is still being built.
        if (!current && m_build)
            return 24;
        m_frameRate = rate < 1 ? 24 : rate;
    }
    return m_frameRate;
}
