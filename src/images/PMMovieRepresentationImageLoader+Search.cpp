// The search for a picture of a movie that has neither cover nor preview: image files named
// after it in the external cover and preview folders, then the file's own thumbnail and a
// frame of the movie, and last the icon of its type (shown, never stored). One search per
// record at a time; a search that found nothing is remembered until the file changes.
#include "images/PMMovieRepresentationImageLoader.h"

#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "images/NSImage+PMImageFiles.h"
#include "images/NSImage+PMQuickLook.h"
#include "images/NSImage+PMTransform.h"
#include "images/PMMovieRepresentationImageLoaderRequest.h"
#include "library/model/PMMovieRepresentation.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/FileStatus.h"
#include "platform/UserDefaults.h"
#include "library/model/PMMovie.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>

#include <future>
#include <mutex>


using platform::ImagePtr;

namespace {

QString folderDefault(const char* key)
{
    const QString path = platform::UserDefaults::standard().stringForKey(QLatin1String(key));
    if (path.isEmpty())
        return {};
    return path.startsWith(QLatin1Char('~')) ? QDir::homePath() + path.mid(1) : path;
}

double aspect(QSizeF size)
{
    return size.width() / size.height();
}

} // namespace

PMMovieRepresentationImageLoader::FileStamp PMMovieRepresentationImageLoader::stampOfURL(const QUrl& url)
{
    FileStamp stamp;
    stamp.path = qHash(url.toString());
    if (url.isLocalFile()) {
        const platform::FileStatus info = platform::fileStatus(url.toLocalFile());
        if (info.isFile || info.isFolder) {
            stamp.size = info.size;
            stamp.modified = info.modifiedMSecs;
        }
    }
    return stamp;
}

bool PMMovieRepresentationImageLoader::hasFoundNothingFor(const QString& id, const QUrl& url) const
{
    const FileStamp stamp = stampOfURL(url);
    std::lock_guard lock(m_searchMutex);
    const auto it = m_failedSearchesByID.constFind(id);
    return it != m_failedSearchesByID.constEnd() && *it == stamp;
}

bool PMMovieRepresentationImageLoader::isSearchingForMissingImage(const QString& uniqueLibraryID) const
{
    std::lock_guard lock(m_searchMutex);
    return m_searchesByID.contains(uniqueLibraryID);
}

void PMMovieRepresentationImageLoader::forgetFailedSearches()
{
    std::lock_guard lock(m_searchMutex);
    m_failedSearchesByID.clear();
}

bool PMMovieRepresentationImageLoader::iconPreviewsEnabled()
{
    static const bool enabled = !prefs::get(prefs::keys::DisableIconPreviews);
    return enabled;
}

void PMMovieRepresentationImageLoader::searchForMissingImage(const std::shared_ptr<LoadRequest>& request, const FileStamp& file)
{
    const QString id = request->uniqueLibraryID;
    if (request->record.expired())
        return;
    bool foundNothingBefore = false;
    {
        std::lock_guard lock(m_searchMutex);
        if (m_searchesByID.contains(id)) {
            // The search that waits or runs answers this load as well.
            m_searchFollowersByID[id].push_back(request);
            return;
        }
        const auto failed = m_failedSearchesByID.find(id);
        foundNothingBefore = failed != m_failedSearchesByID.end() && *failed == file;
        if (!foundNothingBefore) {
            if (failed != m_failedSearchesByID.end())
                m_failedSearchesByID.erase(failed); // the file changed: worth another look
            m_searchesByID.insert(id);
        }
    }
    if (foundNothingBefore) {
        // Not searched again: the icon at once.
        answerWithIconPreview(request);
        return;
    }
    // Re-ranked with the tile's frame (the searches of visible tiles run first) and
    // cancelled with the record's other loads when its tile leaves the screen: a search (a
    // frame grab) is the costliest work of all. `forgotten` is set once the search has left
    // the table: by the search itself when it starts, or by a cancellation.
    auto forgotten = std::make_shared<std::atomic_bool>(false);
    auto op = std::make_shared<PMMovieRepresentationImageLoaderOperation>(id, request->viewFrame, [this, request, forgotten] {
        forgotten->store(true); // it answers for itself
        runSearchForMissingImage(request);
    });
    op->setCompletionBlock([this, id, forgotten] {
        if (forgotten->exchange(true))
            return;
        std::lock_guard lock(m_searchMutex); // cancelled otherwise (the queue's end)
        m_searchesByID.remove(id);
        m_searchFollowersByID.remove(id);
    });
    if (request->priority != platform::Operation::Priority::VeryLow)
        op->setQueuePriority(request->priority);
    enqueueLoad(op, true, forgotten);
}

namespace {

// The icon previews as tiles show them, by type and size: drawing, reducing and blurring
// one costs milliseconds and a megabyte or two, and a screenful of tiles of one type asks
// for the same one on every loading thread at once. The first to ask makes it; the others
// wait for that one.
struct IconPreviews {
    std::mutex mutex;
    QHash<QString, std::shared_future<ImagePtr>> shown;
};
IconPreviews& iconPreviews()
{
    static IconPreviews previews;
    return previews;
}

// The icon preview as the load's tile shows it: the one made for its type and size, else
// made here (any thread) from the icon the load took along.
ImagePtr shownIconPreview(const PMMovieRepresentationImageLoader::LoadRequest& request)
{
    const QString key = request.iconTypeName + QLatin1Char(' ') + QString::number(request.maximumSize.width()) + QLatin1Char('x')
                      + QString::number(request.maximumSize.height()) + QLatin1Char('@') + QString::number(request.backingScaleFactor);
    IconPreviews& previews = iconPreviews();
    std::promise<ImagePtr> making;
    std::shared_future<ImagePtr> shown;
    bool madeElsewhere = false;
    {
        std::lock_guard lock(previews.mutex);
        if (const auto it = previews.shown.constFind(key); it != previews.shown.constEnd()) {
            shown = *it;
            madeElsewhere = true;
        } else {
            if (previews.shown.size() > 256)
                previews.shown.clear(); // sizes of a grid long since resized
            shown = making.get_future().share();
            previews.shown.insert(key, shown);
        }
    }
    if (madeElsewhere)
        return shown.get(); // made, or being made by another thread
    ImagePtr made = PMFileIconPreviewImageWithIcon(request.icon);
    if (made) {
        made->associatedSourceType = PMImageSourceTypeIcon;
        made = PMShownImage(made, request);
    }
    making.set_value(made);
    if (!made) {
        // Tried again by the next load.
        std::lock_guard lock(previews.mutex);
        previews.shown.remove(key);
    }
    return made;
}

// The load's record shows the icon preview as its preview (main thread).
void deliverShownIcon(const std::shared_ptr<PMMovieRepresentationImageLoader::LoadRequest>& request, const ImagePtr& shown)
{
    std::shared_ptr<PMMovieRepresentationPrototype> record = request->record.lock();
    if (!record || !shown)
        return;
    record->setThumbnailSizeDescription(QStringLiteral("{512, 512}"));
    if (request->handler)
        request->handler(nullptr, shown);
}

} // namespace

void PMMovieRepresentationImageLoader::takeIconAlong(LoadRequest& request)
{
    if (!iconPreviewsEnabled() || request.url.isEmpty())
        return;
    request.iconTypeName = PMFileIconTypeName(request.url);
    request.icon = PMFileIconImageForTypeName(request.iconTypeName);
}

void PMMovieRepresentationImageLoader::prepareIconFor(const QUrl& url)
{
    if (iconPreviewsEnabled() && !url.isEmpty())
        PMFileIconImageForTypeName(PMFileIconTypeName(url));
}

void PMMovieRepresentationImageLoader::answerWithIconPreview(const std::shared_ptr<LoadRequest>& request)
{
    if (!iconPreviewsEnabled() || request->record.expired())
        return;
    if (const ImagePtr shown = shownIconPreview(*request))
        answerOnMain([request, shown] { deliverShownIcon(request, shown); });
}

void PMMovieRepresentationImageLoader::runSearchForMissingImage(const std::shared_ptr<LoadRequest>& request)
{
    const LoadRequest& r = *request;
    ImagePtr cover, poster;
    // 1. Image files named after the movie.
    const QString name = cleanFilename(r.displayName);
    const QString coverFolder = folderDefault("External Cover Directory"), posterFolder = folderDefault("External Preview Directory");
    if (!name.isEmpty() && (!coverFolder.isEmpty() || !posterFolder.isEmpty())) {
        for (const char* extension : {"jpg", "jpeg", "png", "tif", "tiff"}) {
            const QString file = name + QLatin1Char('.') + QLatin1String(extension);
            if (!cover && !coverFolder.isEmpty())
                cover = PMImageWithContentsOfFile(QDir(coverFolder).filePath(file));
            if (!poster && !posterFolder.isEmpty())
                poster = PMImageWithContentsOfFile(QDir(posterFolder).filePath(file));
        }
        for (const ImagePtr& image : {cover, poster})
            if (image)
                image->associatedSourceType = PMImageSourceTypeFile;
    }
    // 2. The file's own picture and a frame of the movie.
    if (!cover && !poster) {
        PMAssetPtr asset = PMMovie::assetWithURL(r.url, r.uniqueLibraryID, r.editingSteps);
        ImagePtr thumbnail;
        if (asset && asset->isPlayable()) {
            // A movie's or a song's own thumbnail is its attached artwork; without one its
            // frame serves (and is taken below).
            const QImage artwork = asset->coverImage();
            if (!artwork.isNull() && qint64(artwork.width()) * artwork.height() <= kPMMaximumImagePixels) {
                QImage fitted = artwork;
                if (fitted.width() > 1024 || fitted.height() > 1024)
                    fitted = fitted.scaled(1024, 1024, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                thumbnail = sizeCorrectedImageWithCGImage(fitted);
            }
        } else {
            thumbnail = quickLookImageWithPotentialSequenceURL(r.url);
        }
        if (thumbnail)
            thumbnail->associatedSourceType = PMImageSourceTypeThumbnail;
        ImagePtr frame;
        if (asset && asset->isPlayable() && !asset->tracksWithMediaType(platform::media::MediaType::Video).empty()) {
            const platform::media::MediaTime duration = asset->duration();
            if (duration.isNumeric()) {
                frame = frameImageAtTime(asset, duration.seconds() * frameTimeFraction(), r.flipHorizontally, r.angle, r.visibleArea,
                                         r.aspectRatio ? platform::Value(*r.aspectRatio) : platform::Value(), QSizeF(0, 0));
                if (frame)
                    frame->associatedSourceType = PMImageSourceTypeMovieFrame;
            }
        }
        const QSizeF natural = asset ? PMAssetNaturalSize(asset) : QSizeF();
        const QSizeF thumbnailSize = thumbnail ? thumbnail->size() : QSizeF();
        if (thumbnail && asset && thumbnailSize.width() > 1 && thumbnailSize.height() > 1 && natural.width() > 1 && natural.height() > 1
            && std::abs(aspect(thumbnailSize) - aspect(natural)) > 0.1) {
            // The file carries a picture of its own (a poster): the cover, beside a frame.
            cover = thumbnail;
            poster = frame;
        } else if (prefs::get(prefs::keys::LoadFrameImages)) {
            poster = frame ? frame : thumbnail;
        } else {
            poster = thumbnail ? thumbnail : frame;
        }
    }
    const QString id = r.uniqueLibraryID;
    // A file whose removal waits on the save queue is as good as gone: what the search found
    // is queued after that removal.
    const auto storedIn = [&id](const QString& folder, bool removalPending) {
        return !folder.isEmpty() && !removalPending
            && (platform::pathExists(folder + QLatin1Char('/') + id + QStringLiteral(".jpg")) || platform::pathExists(folder + QLatin1Char('/') + id + QStringLiteral(".tiff")));
    };
    const bool coverStored = storedIn(r.coverFolder, r.coverRemovalPending), posterStored = storedIn(r.posterFolder, r.posterRemovalPending);
    if (!cover && !poster) {
        // Found nothing: remembered for this very file, and the icon preview is made here, on
        // the way back, so that the search and the icon reach the tiles in one trip.
        const FileStamp stamp = stampOfURL(r.url);
        std::vector<std::shared_ptr<LoadRequest>> followers;
        {
            std::lock_guard lock(m_searchMutex);
            m_searchesByID.remove(r.uniqueLibraryID);
            m_failedSearchesByID.insert(r.uniqueLibraryID, stamp);
            followers = m_searchFollowersByID.take(r.uniqueLibraryID);
        }
        if (!iconPreviewsEnabled())
            return;
        std::vector<std::pair<std::shared_ptr<LoadRequest>, ImagePtr>> answers;
        answers.emplace_back(request, shownIconPreview(r));
        for (std::shared_ptr<LoadRequest>& follower : followers)
            if (!follower->record.expired())
                answers.emplace_back(follower, shownIconPreview(*follower));
        answerOnMain([answers = std::move(answers)] {
            for (const auto& [load, shown] : answers)
                deliverShownIcon(load, shown);
        });
        return;
    }
    // 3. Stored with their reduced copies, and shown.
    const QByteArray underscoreCover = (cover && !r.underscoreCoverBasePath.isEmpty()) ? underscoreImageJPEGRepresentation(cover) : QByteArray();
    const QByteArray underscorePoster = (poster && !r.underscorePosterBasePath.isEmpty()) ? underscoreImageJPEGRepresentation(poster) : QByteArray();
    const ImagePtr shownCover = PMShownImage(cover, r), shownPoster = PMShownImage(poster, r);
    answerOnMain([this, request, cover, poster, shownCover, shownPoster, underscoreCover, underscorePoster, coverStored, posterStored] {
        const LoadRequest& r = *request;
        const QString id = r.uniqueLibraryID;
        std::vector<std::shared_ptr<LoadRequest>> followers;
        {
            std::lock_guard lock(m_searchMutex);
            m_searchesByID.remove(id);
            followers = m_searchFollowersByID.take(id);
        }
        std::shared_ptr<PMMovieRepresentationPrototype> record = r.record.lock();
        if (!record)
            return; // deleted meanwhile
        record->updateThumbnailSizeDescriptionWithImage(poster ? poster : cover);
        // A picture stored or waiting for its write meanwhile (or shown from its reduced
        // copy) is never replaced by what the search found.
        if (cover && !coverStored && !m_saveQueueCoverImagesByID.contains(id)) {
            saveCoverImage(cover, *record);
            if (!underscoreCover.isEmpty())
                saveUnderscoreCoverImageJPEGRepresentation(underscoreCover, r.underscoreCoverBasePath, id, imageGeneration(true, id));
        }
        if (poster && !posterStored && !m_saveQueuePosterImagesByID.contains(id)) {
            savePosterImage(poster, *record);
            if (!underscorePoster.isEmpty())
                saveUnderscorePosterImageJPEGRepresentation(underscorePoster, r.underscorePosterBasePath, id, imageGeneration(false, id));
        }
        if (r.handler)
            r.handler(shownCover, shownPoster);
        for (const std::shared_ptr<LoadRequest>& follower : followers)
            if (follower->handler && !follower->record.expired())
                follower->handler(follower->maximumSize == r.maximumSize ? shownCover : PMShownImage(cover, *follower),
                                  follower->maximumSize == r.maximumSize ? shownPoster : PMShownImage(poster, *follower));
    });
}
