/*
 * Stores, replaces and deletes the pictures of library records on disk: covers, posters, their
 * reduced copies in the "_" subfolder, and folders of hover frames. A save first updates the
 * tables of waiting pictures on the main thread, then hands the disk work to the save queue, and
 * finally returns to the main thread to clear its own table entry and report. The tables have no
 * lock, so the saving methods belong on the main thread; the generation counters are also read
 * from the save queue and have a mutex. A generation rises with each picture saved or removed, and
 * a reduced copy made for an older one is dropped. The order of the queued jobs matters: a later
 * save deletes what an earlier one left.
 */
#include "images/PMMovieRepresentationImageLoader.h"

#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/NSImage+PMImageHash.h"
#include "images/PMIndexImageWrapper.h"
#include "library/model/PMMainController.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/SaveFile.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using platform::ImagePtr;

namespace {

bool debugLog()
{
    return prefs::get(prefs::keys::PMDebugLog);
}

// The path of a file of the ID in the folder, when it lies inside it; else nothing.
QString pathInFolder(const QString& folder, const QString& name)
{
    // Both paths are made absolute and cleaned first, so the test below can compare plain text.
    // Symbolic links are not resolved.
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    // For the folder /a/covers, the name ../x.jpg becomes /a/x.jpg and fails the prefix test,
    // while sub/x.jpg passes it but still holds a slash and is refused too. The slash added to the
    // base keeps a neighbour such as /a/covers2 from matching. An empty name gives the base itself
    // and is refused as well.
    if (!path.startsWith(base + QLatin1Char('/')) || path.mid(base.size() + 1).contains(QLatin1Char('/')))
        return {};
    return path;
}

// Deletes a file of the image folder; YES when something was there (deleted or not).
bool deleteImageFile(const QString& folder, const QString& name, bool underscore)
{
    const QString path = pathInFolder(folder, name);
    // A folder of that name counts as nothing there, so only plain files are ever removed here.
    if (path.isEmpty() || !platform::fileStatus(path).isFile)
        return false;
    if (platform::removeFile(path)) {
        if (debugLog())
            PMLog(underscore ? "[Debug] deleted underscore image: %@" : "[Debug] deleted image: %@", path);
    } else {
        PMLog(underscore ? "cannot delete underscore image: %@" : "cannot delete image: %@", path);
    }
    return true;
}

// Compares the last suffix in lower case, so the list must hold lower-case extensions without the
// dot: a.b.JPG matches "jpg".
bool hasExtension(const QString& path, std::initializer_list<const char*> extensions)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* extension : extensions)
        if (suffix == QLatin1String(extension))
            return true;
    return false;
}

// Removes the folders that writes of the record's hover frames left behind when the
// program ended in the middle of one.
void removePartialHoverFrameFolders(const QString& folder, const QString& id)
{
    // Must match the name pattern that writeHoverFrameFolder gives to mkdtemp, or the leftovers
    // are no longer found.
    const QString prefix = QLatin1Char('.') + id + QStringLiteral(".pellis-");
    for (const QString& name : platform::folderEntryNames(folder)) {
        if (!name.startsWith(prefix))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const platform::FileStatus status = platform::fileStatus(path);
        bool partial = false;
        // The prefix alone is not enough to delete a folder: the name must also parse as a partial
        // hover frame folder of exactly this ID.
        if (status.isFolder && PMImageIDOfFileName(name, PMImageFolderKind::HoverFrames, &partial) == id && partial)
            PMRemoveHoverFrameFolder(path);
    }
}

// Gives a JPEG quality between 0 and 1. A missing, unreadable or non-finite setting gives 0.5, and
// a number out of range is clamped: "0.8" gives 0.8, 3 gives 1.0, and "0,8" does not parse and
// gives 0.5.
double hoverFrameCompressionFactor()
{
    const platform::Value stored = prefs::get(prefs::keys::CycleThroughIndexImageOnHoverJPEGCompressionFactor);
    double factor = 0.5;
    if (stored.hasNumericValue()) {
        bool ok = true;
        const double value = stored.isString() ? stored.string().toDouble(&ok) : stored.toDouble();
        // The finite test has to come before the clamp, because std::clamp passes a NaN through
        // unchanged.
        if (ok && std::isfinite(value))
            factor = std::clamp(value, 0.0, 1.0);
    }
    return factor;
}

// Writes the frames into a new hidden folder beside the record's and, once every frame is
// in it, puts that folder in the place of the record's (the old one, if any, is removed
// afterwards). A failed write leaves the frames stored before untouched. Answers the
// error's text, or nothing.
QString writeHoverFrameFolder(const PMMovieRepresentationImageLoader::IndexImageWrappers& frames, const QString& folder, const QString& basePath,
                              const QString& id)
{
    if (!checkFolderPathAndCreateIfNecessary(folder))
        return QStringLiteral("cannot create the folder <%1>").arg(folder);
    // The new folder lies beside its destination and so on the same volume, which the renames
    // below need.
    QByteArray pattern = platform::encodeFileName(folder + QStringLiteral("/.") + id + QStringLiteral(".pellis-XXXXXX"));
    // mkdtemp overwrites the X's in place, so the pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data()))
        return QString::fromLocal8Bit(std::strerror(errno));
    const QString partial = platform::decodeFileName(pattern);
    const double factor = hoverFrameCompressionFactor();
    int position = 0;
    QString failure;
    for (const std::shared_ptr<PMIndexImageWrapper>& wrapper : frames) {
        // Counted before the skip, so that a frame keeps the number of its slot: with the second
        // of three frames missing, the files start with 1 and 3.
        ++position;
        if (!wrapper || !wrapper->image())
            continue;
        // The C locale's point, whatever the user's locale ("2 (4.50).jpg").
        if (!writeToJPEGFile(wrapper->image(), partial + QString::asprintf("/%d (%.2f).jpg", position, wrapper->timestamp()), factor, &failure)) {
            // One failed frame gives up the whole set; the half-filled folder goes and the
            // destination has not been touched yet.
            PMRemoveHoverFrameFolder(partial);
            return failure.isEmpty() ? QStringLiteral("a frame could not be written") : failure;
        }
    }
    const QByteArray from = platform::encodeFileName(partial), to = platform::encodeFileName(basePath);
    struct stat info = {};
    // lstat looks at the entry itself, so a symbolic link in this place is not followed. It is no
    // folder then and takes the slower way below.
    const bool taken = ::lstat(to.constData(), &info) == 0;
    // The exchange swaps both names in one step, so at no moment is the record without a frame
    // folder. It needs an existing folder to swap with.
    if (taken && S_ISDIR(info.st_mode) && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        PMRemoveHoverFrameFolder(partial); // now the old frames
        return {};
    }
    // No atomic exchange here (or no folder in the place): the old entry goes first.
    if (taken && !PMRemoveHoverFrameFolder(basePath)) {
        PMRemoveHoverFrameFolder(partial);
        return QStringLiteral("cannot remove the old frames");
    }
    // Without the exchange the place should be empty by now, and RENAME_NOREPLACE fails if
    // something has appeared there since. EINVAL means that the file system does not know the
    // flag; only then is a plain rename tried. Any other error ends the write.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0
        && (errno != EINVAL || ::rename(from.constData(), to.constData()) != 0)) {
        // The error text is taken before the cleanup, whose own system calls may change errno.
        failure = QString::fromLocal8Bit(std::strerror(errno));
        PMRemoveHoverFrameFolder(partial);
        return failure;
    }
    return {};
}

} // namespace

// The loader is never destroyed, so queued jobs and main thread callbacks that hold `this` stay
// valid until the process ends.
PMMovieRepresentationImageLoader& PMMovieRepresentationImageLoader::defaultLoader()
{
    static PMMovieRepresentationImageLoader* loader = new PMMovieRepresentationImageLoader(); // lives to the end of the process
    return *loader;
}

PMMovieRepresentationImageLoader::PMMovieRepresentationImageLoader()
    : m_saveQueue(QStringLiteral("image saving"), platform::QueuePriority::Utility)
    , m_loadQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("image loading")))
{
    // The steps set here are replaceable function members; saveImage calls this one through the
    // member and tests it first.
    generateStandardIndexImageWrappers = [this](PMMovieRepresentationPrototype& movie) { generateStandardIndexImageWrappersForMovieRepresentation(movie); };
    // Every record's hover frames end in the completion, grabbed or not, so the
    // one-at-a-time generation always moves on.
    standardIndexImageWrappersWithCompletionHandler = [](PMMovieRepresentationPrototype& movie, std::function<void()> completion) {
        // The frames handed over are ignored here; only the fact that the grabbing has ended is
        // passed on.
        movie.standardIndexImageWrappersWithCompletionHandler([completion = std::move(completion)](auto) {
            if (completion)
                completion();
        });
    };
    // The leading :: picks the free function; without it the name would mean the member being set.
    rgbAverageComponents = [](const ImagePtr& image) { return ::rgbAverageComponents(image); };
}

// An ID that has had no picture saved or removed in this session has generation 0. Whoever queues
// a reduced copy reads the number after saveImage has raised it and passes it along with the copy.
quint64 PMMovieRepresentationImageLoader::imageGeneration(bool cover, const QString& id) const
{
    std::lock_guard lock(m_generationMutex);
    return (cover ? m_coverGenerations : m_posterGenerations).value(id);
}

// A null image removes the stored cover. The `false` before the record means that a cover does not
// start the making of hover frames.
void PMMovieRepresentationImageLoader::saveCoverImage(const ImagePtr& image, PMMovieRepresentationPrototype& movie, CompletionHandler completion)
{
    saveImage(image, true, PMMainController::mainController().coverImageDirectoryPath(), movie.uniqueLibraryID(), false, &movie, std::move(completion));
}

// Unlike a cover, a poster may start the making of hover frames once it is stored, if the record
// had no poster before.
void PMMovieRepresentationImageLoader::savePosterImage(const ImagePtr& image, PMMovieRepresentationPrototype& movie, CompletionHandler completion)
{
    saveImage(image, false, PMMainController::mainController().posterImageDirectoryPath(), movie.uniqueLibraryID(), true, &movie,
              std::move(completion));
}

// Stores the picture, or deletes the stored one if the image is null. The tables change at once,
// so main thread readers know of the new state before the disk does. The completion runs once:
// directly for a malformed ID or an empty folder, otherwise on the main thread after the disk
// work.
void PMMovieRepresentationImageLoader::saveImage(const ImagePtr& image, bool asCover, const QString& folder, const QString& id, bool trigger,
                                                 PMMovieRepresentationPrototype* movie, CompletionHandler completion)
{
    if (!PMIsWellFormedImageID(id) || folder.isEmpty()) {
        PMLog("cannot save image: <%@> is no image name", id);
        if (completion)
            completion(false);
        return;
    }
    std::shared_ptr<PMMovieRepresentationPrototype> record;
    if (movie) {
        movie->userSettings()->remove(QStringLiteral("RGB"));
        // Held by the job until it is back on the main thread, so the record outlives the write.
        // Without a movie it stays null, and each later use tests for that.
        record = movie->sharedRecord();
    }
    auto& services = PMMovieRepresentationServices::shared();
    // Paired with the -1 at the end of the job. The early return above comes before it, so the sum
    // stays balanced.
    if (services.updateApplicationIconWithCrawlDelta)
        services.updateApplicationIconWithCrawlDelta(1);
    QHash<QString, ImagePtr>& pending = asCover ? m_saveQueueCoverImagesByID : m_saveQueuePosterImagesByID;
    if (image) {
        // Replaces a picture of the same ID that still waits. The job of that older picture runs
        // all the same, but finds on its return that the entry is no longer its own.
        pending.insert(id, image);
    } else {
        pending.remove(id);
        // A count and not a flag: with two removals queued it is 2, and the first to finish leaves
        // 1, so the file still counts as about to go.
        ++(asCover ? m_saveQueueCoverRemovalsByID : m_saveQueuePosterRemovalsByID)[id];
    }
    {
        std::lock_guard lock(m_generationMutex);
        // Raised for a removal too, and before the job is queued, so that a reduced copy of the
        // old picture is out of date from here on, even if its own job is already waiting.
        ++(asCover ? m_coverGenerations : m_posterGenerations)[id];
    }
    // A reduced copy still waiting for its write shows the old picture: no reader gets it.
    (asCover ? m_saveQueueUnderscoreCoverJPEGRepresentationsByID : m_saveQueueUnderscorePosterJPEGRepresentationsByID).remove(id);
    // What the save queue needs, read here on the main thread.
    const bool saveTIFF = PMImageFolderSettings::shared().savesTIFFImages;
    const bool cycles = prefs::get(prefs::keys::CycleThroughIndexImageOnHover);
    // Everything is captured by value, because the job runs after this method has returned. It is
    // mutable so that the completion can be moved on to the main thread callback instead of
    // copied.
    m_saveQueue.async([this, image, asCover, folder, id, trigger, cycles, saveTIFF, record, completion = std::move(completion)]() mutable {
        checkFolderPathAndCreateIfNecessary(folder);
        const QString jpgName = id + QStringLiteral(".jpg"), tiffName = id + QStringLiteral(".tiff");
        const QString underscoreFolder = folder + QStringLiteral("/_");
        // Looked up before anything is written or deleted; afterwards the new picture itself would
        // count as an earlier one and hover frames would never start.
        const bool hadImage = platform::pathExists(pathInFolder(folder, jpgName)) || platform::pathExists(pathInFolder(folder, tiffName))
                           || platform::pathExists(pathInFolder(underscoreFolder, jpgName));
        bool succeeded = true;
        if (image) {
            const QString target = pathInFolder(folder, saveTIFF ? tiffName : jpgName);
            const QString source = image->associatedSourcePath;
            QString error;
            bool written = false;
            // A source file already in the wanted format is copied byte for byte, which spares it
            // another lossy encoding. When JPEG is stored, a source a.JPEG is copied, while a.png
            // goes to the encoder.
            if (!source.isEmpty() && hasExtension(source, saveTIFF ? std::initializer_list<const char*>{"tif", "tiff"}
                                                                    : std::initializer_list<const char*>{"jpg", "jpeg"})) {
                QFile file(source);
                if (file.open(QIODevice::ReadOnly)) {
                    // The whole source is in memory before the target is written, so it does not
                    // matter if both are the same file.
                    const QByteArray bytes = file.readAll();
                    if (file.error() == QFile::NoError) {
                        error = platform::saveFile(target, bytes);
                        written = error.isEmpty();
                        if (written && debugLog())
                            PMLog("[Debug] copied source file: %@", target);
                    }
                }
                // An empty error here means that the source could not be opened or read, and the
                // image in memory is encoded instead. A failed write of the target has set the
                // error and is not tried again.
                if (!written && !saveTIFF && error.isEmpty())
                    written = writeToJPEGFile(image, target, 0.95, &error);
            } else if (saveTIFF) {
                written = writeToTIFFFile(image, target, &error);
            } else {
                written = writeToJPEGFile(image, target, 0.95, &error);
            }
            // The same fallback for TIFF, for a source that could not be read.
            if (!written && saveTIFF && error.isEmpty())
                written = writeToTIFFFile(image, target, &error);
            if (written) {
                // Only now that the new picture is in place do the old ones go.
                deleteImageFile(folder, saveTIFF ? jpgName : tiffName, false);
                // The reduced copy still shows the old picture. The copy of the new one is queued
                // after this job, so it is not hit by this deletion.
                deleteImageFile(underscoreFolder, jpgName, true);
                // Keeps the two lowest bits, so the result lies between 0 and 3: a source type of
                // 5 would give 1. A result of 0 is not written to the file.
                const int origin = image->associatedSourceType & 3;
                const bool copied = !source.isEmpty() && QFileInfo(source).suffix().compare(QFileInfo(target).suffix(), Qt::CaseInsensitive) == 0;
                if (!copied && origin >= 1)
                    setSpotlightCommentAttribute(target, QString::number(origin));
            } else {
                PMLog("cannot save image: %@ (%@)", target, error);
                // The old files have not been touched at this point, so a failed save leaves the
                // previous picture in the folder.
                succeeded = false;
            }
        } else {
            // Both formats go, whatever the current setting, since the picture may have been
            // stored under the other one; a file left behind would bring it back.
            deleteImageFile(folder, jpgName, false);
            deleteImageFile(folder, tiffName, false);
            deleteImageFile(underscoreFolder, jpgName, true);
        }
        // Only the first poster of a record gets this far: replacing an existing one has hadImage
        // set, and a removal has no image.
        const bool startHoverFrames = trigger && image && succeeded && cycles && !hadImage;
        platform::dispatchAsyncMain([this, image, asCover, id, record, startHoverFrames, succeeded, completion = std::move(completion)] {
            QHash<QString, ImagePtr>& pending = asCover ? m_saveQueueCoverImagesByID : m_saveQueuePosterImagesByID;
            // If picture B was saved while A was being written, the table holds B by now, and the
            // return of A must leave it there for B's own job.
            if (image && pending.value(id) == image)
                pending.remove(id);
            if (!image) {
                QHash<QString, int>& removals = asCover ? m_saveQueueCoverRemovalsByID : m_saveQueuePosterRemovalsByID;
                // The last removal to finish takes the entry out, so no zero counts stay in the
                // table.
                if (auto it = removals.find(id); it != removals.end() && --*it <= 0)
                    removals.erase(it);
            }
            // Comes after the pending entry is cleared, so that the refresh it causes does not
            // find the failed picture still waiting.
            if (image && !succeeded && record)
                forgetUnsavedImage(*record, image, asCover);
            if (startHoverFrames && record && generateStandardIndexImageWrappers)
                generateStandardIndexImageWrappers(*record);
            if (auto& update = PMMovieRepresentationServices::shared().updateApplicationIconWithCrawlDelta)
                update(-1);
            // Called last, when the tables and the record are settled, so it may start another
            // save for the same ID.
            if (completion)
                completion(succeeded);
        });
    });
}

void PMMovieRepresentationImageLoader::forgetUnsavedImage(PMMovieRepresentationPrototype& movie, const ImagePtr& image, bool asCover)
{
    // The record must not show a picture that is not stored: the next load shows what the
    // folder holds, and the user learns that the new picture was not kept.
    PMMovieRepresentationOriginal& original = movie.original();
    PMMovieRepresentationOriginal::Pictures* pictures = original.picturesIfAny();
    bool dropped = false;
    // The record lets go of the picture only if it still shows this very one; a newer picture set
    // in the meantime stays. The message below is sent in both cases.
    if (asCover && original.coverImageIfAny() == image) {
        if (pictures)
            pictures->cover.reset();
        dropped = true;
    } else if (!asCover && original.posterImageIfAny() == image) {
        if (pictures)
            pictures->poster.reset();
        original.m_posterImagePending = false;
        dropped = true;
    }
    // The refresh has to follow the reset, or it would show the dropped picture again.
    if (dropped)
        if (auto& refresh = PMMovieRepresentationServices::shared().updatePreviewForMovieRepresentation)
            refresh(movie);
    const QString text = (asCover ? QCoreApplication::translate("PMMovieRepresentationImageLoader", "The cover of “%1” could not be saved.")
                                  : QCoreApplication::translate("PMMovieRepresentationImageLoader", "The preview of “%1” could not be saved."))
                             .arg(movie.displayName());
    Q_EMIT PMMainController::mainController().statusFeedback(text);
}

// The generation must be that of the picture the data was made from. Empty data or an empty base
// path means that there is no reduced copy to store, and the call does nothing.
void PMMovieRepresentationImageLoader::saveUnderscoreCoverImageJPEGRepresentation(const QByteArray& data, const QString& basePath,
                                                                                 const QString& id, quint64 generation)
{
    if (!data.isEmpty() && !basePath.isEmpty())
        saveUnderscoreImageJPEGRepresentation(data, basePath, id, true, generation);
}

void PMMovieRepresentationImageLoader::saveUnderscorePosterImageJPEGRepresentation(const QByteArray& data, const QString& basePath,
                                                                                  const QString& id, quint64 generation)
{
    if (!data.isEmpty() && !basePath.isEmpty())
        saveUnderscoreImageJPEGRepresentation(data, basePath, id, false, generation);
}

void PMMovieRepresentationImageLoader::saveUnderscoreImageJPEGRepresentation(const QByteArray& data, const QString& basePath, const QString& id,
                                                                            bool cover, quint64 generation)
{
    // The base path is the file's path without its extension and must end in the ID: for .../_/ID
    // the file written is .../_/ID.jpg. A path that belongs to another ID is turned away.
    if (!PMIsWellFormedImageID(id) || QFileInfo(basePath).fileName() != id)
        return;
    if (imageGeneration(cover, id) != generation)
        return; // made from a picture that has been replaced since
    QHash<QString, QByteArray>& pending = cover ? m_saveQueueUnderscoreCoverJPEGRepresentationsByID : m_saveQueueUnderscorePosterJPEGRepresentationsByID;
    // From here until the job returns, the data can be had from memory although the file is not
    // written yet.
    pending.insert(id, data);
    m_saveQueue.async([this, data, basePath, id, cover, generation] {
        const QString folder = QFileInfo(basePath).absolutePath();
        checkFolderPathAndCreateIfNecessary(folder);
        // Checked again here: a new picture queued after this copy has deleted the old copy
        // and must not see it come back.
        if (imageGeneration(cover, id) == generation) {
            // If a new picture is saved between the check and this write, its job comes later in
            // the queue and deletes this copy once the new picture is stored.
            const QString path = pathInFolder(folder, id + QStringLiteral(".jpg"));
            if (!path.isEmpty())
                platform::saveFile(path, data);
        }
        platform::dispatchAsyncMain([this, data, id, cover] {
            QHash<QString, QByteArray>& pending =
                cover ? m_saveQueueUnderscoreCoverJPEGRepresentationsByID : m_saveQueueUnderscorePosterJPEGRepresentationsByID;
            // Compared by content, so newer data for the same ID stays for its own job. The entry
            // also goes when the write was skipped as out of date.
            if (pending.value(id) == data)
                pending.remove(id);
        });
    });
}

// ---- Hover frames

void PMMovieRepresentationImageLoader::saveStandardIndexImageWrappers(const IndexImageWrappers* wrappers, PMMovieRepresentationPrototype& movie)
{
    // The argument has three meanings: null deletes the stored frames, an empty list only notes
    // that nothing could be grabbed and leaves the disk alone, and a filled list replaces the
    // stored frames.
    const QString id = movie.uniqueLibraryID();
    const QString indexImagesFolder = PMMainController::mainController().standardIndexImagesDirectoryPath();
    const QString basePath = movie.standardIndexImagesBasePath();
    // Only a folder of the record's own, directly in the index images folder, is ever replaced.
    if (!PMIsWellFormedImageID(id) || indexImagesFolder.isEmpty()
        || QDir::cleanPath(QFileInfo(basePath).absolutePath()) != QDir::cleanPath(QFileInfo(indexImagesFolder).absoluteFilePath())) {
        PMLog("cannot save hover frames: <%@> is no image name", id);
        return;
    }
    if (wrappers && wrappers->empty()) {
        // Nothing was grabbed: not stored as "no frames" for good (the volume may be back next time).
        m_emptyStandardIndexImageIDs.insert(id);
        // Only the table entry goes. A write queued earlier holds its own reference to its frames
        // and still runs.
        m_saveQueueStandardIndexImageWrappersByID.remove(id);
        return;
    }
    // Storing and deleting both lift the "nothing grabbed" mark, so it holds only while an empty
    // result is the latest one.
    m_emptyStandardIndexImageIDs.remove(id);
    std::shared_ptr<const IndexImageWrappers> pending;
    if (wrappers) {
        // One copy of the list, shared by the table and the job, so the caller may change or free
        // its own afterwards. The wrappers inside are shared, not copied.
        pending = std::make_shared<const IndexImageWrappers>(*wrappers);
        m_saveQueueStandardIndexImageWrappersByID.insert(id, pending);
    } else {
        m_saveQueueStandardIndexImageWrappersByID.remove(id);
    }
    m_saveQueue.async([this, basePath, id, pending] {
        const QString folder = QFileInfo(basePath).absolutePath();
        // Runs before a deletion as well as before a write, and before this job makes a partial
        // folder of its own, which it would otherwise remove.
        removePartialHoverFrameFolders(folder, id);
        if (!pending) {
            if (PMRemoveHoverFrameFolder(basePath) && debugLog())
                PMLog("[Debug] deleted image: %@", basePath);
        } else if (const QString failure = writeHoverFrameFolder(*pending, folder, basePath, id); !failure.isEmpty()) {
            // The frames stored before (if any) stay; the next session grabs them again.
            PMLog("cannot save hover frames: %@ (%@)", basePath, failure);
        }
        platform::dispatchAsyncMain([this, id, pending] {
            auto it = m_saveQueueStandardIndexImageWrappersByID.find(id);
            // Each save has a list of its own, so comparing pointers tells whether a later save
            // has taken the entry. A deletion carries null, which the table never holds, and so
            // erases nothing here.
            if (it != m_saveQueueStandardIndexImageWrappersByID.end() && it.value() == pending)
                m_saveQueueStandardIndexImageWrappersByID.erase(it);
        });
    });
}

// Gives the frames that still wait for their write, or null if there are none, also while a
// deletion is queued. The table owns the list: the pointer is good only until the entry is
// replaced or erased on the main thread, so it should be used at once and not kept.
const PMMovieRepresentationImageLoader::IndexImageWrappers*
PMMovieRepresentationImageLoader::saveQueueStandardIndexImageWrappersForMovieRepresentation(PMMovieRepresentationPrototype& movie) const
{
    auto it = m_saveQueueStandardIndexImageWrappersByID.constFind(movie.uniqueLibraryID());
    return it != m_saveQueueStandardIndexImageWrappersByID.constEnd() ? it.value().get() : nullptr;
}
