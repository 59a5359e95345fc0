// The record's hover frames and image hashes: hover frames are read from the record's folder
// or grabbed once and stored; hashes are read from the settings, and a missing one is
// computed in a pass of its own in the background (never while the caller waits), its
// result stored on the main thread.
#include "images/NSImage+PMImageHash.h"
#include "images/PMIndexImage.h"
#include "images/PMMovieRepresentationImageLoader.h"

#include "foundation/NSDictionary+PMExtensions.h"
#include "foundation/PMLog.h"
#include "library/model/PMMovieRepresentation.h"
#include "platform/Queues.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>

#include <mutex>

using platform::DictionaryPtr;
using platform::ImagePtr;
using platform::Value;

namespace {

using Wrappers = PMMovieRepresentationPrototype::IndexImageWrappers;

// Supplies a record's hover frames and the image hashes made from them. Frames are looked for in
// memory, in the loader's save queue and in the record's folder before they are grabbed from the
// movie, and grabbed ones go to the loader for saving. A hash that is not stored is made at once
// if a movie's frames are in memory; otherwise a background job computes it from copied values and
// the main thread stores it. Until then the getter answers with an empty string, so callers have
// to ask again or use the pass's handler.
QSizeF hoverFrameMaximumSize()
{
    const double side = PMStandardIndexImageSide();
    return QSizeF(-side, -side);
}

// The resolution is part of the key, so hashes of several resolutions are kept side by side: 8
// gives "Image Hash 8". Still images use the key directly in their settings, movies inside the
// "Movie Hash" dictionary.
QString imageHashKey(long long resolution)
{
    return QStringLiteral("Image Hash %1").arg(resolution);
}

// Appends the hashes in frame order without a separator, so the same frames in another order give
// another result. Missing or practically empty images are skipped; if no frame is usable the
// result is empty, which callers take as no hash.
QString joinedHashes(const Wrappers& wrappers, long long resolution)
{
    QString joined;
    for (const PMIndexImageWrapperPtr& wrapper : wrappers) {
        const ImagePtr& image = wrapper ? wrapper->image() : nullptr;
        if (image && image->size().width() > 0.1 && image->size().height() > 0.1)
            joined += dHashWithResolution(image, resolution);
    }
    return joined;
}

void storeMovieHash(PMMovieRepresentationPrototype& movie, const QString& key, const QString& hash)
{
    const DictionaryPtr settings = movie.userSettings();
    if (!settings || hash.isEmpty())
        return;
    const DictionaryPtr old = settings->value(QStringLiteral("Movie Hash")).dictionary();
    // The new hash goes into a copy that then replaces the stored dictionary, so hashes of other
    // resolutions survive.
    DictionaryPtr hashes = old ? deeplyMutableCopy(old) : nullptr;
    if (!hashes)
        hashes = platform::Dictionary::make();
    hashes->setValue(key, Value(hash));
    settings->setValue(QStringLiteral("Movie Hash"), Value(hashes));
}

// The pass of missing hashes: one job per record and resolution on a bounded pool of its own.
class ImageHashPass {
public:
    static ImageHashPass& shared()
    {
        static ImageHashPass* pass = new ImageHashPass(); // lives to the end of the process
        return *pass;
    }
    // Main thread only: the two sets used here have no lock, and the job's closing block returns
    // to the main thread before touching them. What the job needs is read from the record now, so
    // that the background thread works on copies and holds the record only weakly.
    void queue(PMMovieRepresentationPrototype& movie, long long resolution)
    {
        const QString id = movie.uniqueLibraryID() + QLatin1Char('/') + QString::number(resolution);
        // One job per record and resolution: a repeated request is dropped while the first is
        // under way, or once it has ended without a hash.
        if (m_waiting.contains(id) || m_foundNothing.contains(id))
            return;
        m_waiting.insert(id);
        std::weak_ptr<PMMovieRepresentationPrototype> weak = movie.original().sharedRecord(); // outlives the tile's proxy
        const bool still = movie.isConsideredStillImage();
        const QString path = movie.URL().toLocalFile();
        const QString folder = movie.standardIndexImagesBasePath();
        const bool canPlay = movie.canPlay();
        const PMIndexImageRecordValues values = PMIndexImageRecordValues::of(movie);
        m_queue.addOperation([this, id, weak, still, path, folder, canPlay, values, resolution] {
            QString hash;
            bool computed = false;
            std::optional<Wrappers> grabbed;
            if (still) {
                hash = dHashOfImageFile(path, resolution);
                computed = !hash.isEmpty();
            } else if (std::optional<PMIndexImageWrappers> saved = PMSavedIndexImageWrapper::indexImageWrappersAtPath(folder)) {
                // An existing folder settles the matter even when it holds no readable frame: the
                // hash is then empty and the movie is not grabbed.
                hash = joinedHashes(*saved, resolution);
            } else if (canPlay) {
                grabbed = indexImageWrappersForMovieRepresentationValuesSynchronously(values, PMStandardIndexImageCount(), hoverFrameMaximumSize());
                hash = joinedHashes(*grabbed, resolution);
            }
            platform::dispatchAsyncMain([this, id, weak, still, computed, hash, grabbed, resolution] {
                // Comes before the check for a vanished record; otherwise the id of a deleted
                // record would stay in the set and keep being counted.
                m_waiting.remove(id);
                // Nothing to hash (no frames, an unreadable file): not asked again this session.
                if (hash.isEmpty() && !(still && computed))
                    m_foundNothing.insert(id);
                std::shared_ptr<PMMovieRepresentationPrototype> movie = weak.lock();
                if (!movie)
                    return;
                // While the job ran, a hover request may have saved frames or put them in the save
                // queue. The job's own frames are stored only if neither has happened, so they do
                // not replace those.
                if (grabbed && !grabbed->empty() && !movie->hasSavedStandardIndexImages()
                    && !PMMovieRepresentationImageLoader::defaultLoader().saveQueueStandardIndexImageWrappersForMovieRepresentation(*movie))
                    PMMovieRepresentationImageLoader::defaultLoader().saveStandardIndexImageWrappers(&*grabbed, *movie);
                if (still) {
                    if (computed)
                        movie->userSettings()->setValue(imageHashKey(resolution), Value(hash)); // empty: no hash, not tried again
                } else {
                    storeMovieHash(*movie, imageHashKey(resolution), hash);
                }
                // Called for a living record even when no hash came out, so a handler must look at
                // the settings rather than assume a new value.
                if (auto& done = PMImageHashPassDidStoreHash())
                    done(*movie);
            });
        });
    }
    // From a sort's key making (any thread, records not to be changed): the request
    // reaches the pass on the main thread, once per record and resolution.
    void requestFromAnyThread(PMMovieRepresentationPrototype& movie, long long resolution)
    {
        const QString id = movie.uniqueLibraryID() + QLatin1Char('/') + QString::number(resolution);
        {
            std::lock_guard lock(m_requestedMutex);
            if (m_requested.contains(id))
                return;
            // This set is separate from m_waiting because threads making sort keys reach it
            // directly, hence the mutex. Many comparisons asking for the same hash post a single
            // block to the main thread.
            m_requested.insert(id);
        }
        std::weak_ptr<PMMovieRepresentationPrototype> weak = movie.original().sharedRecord(); // outlives the tile's proxy
        platform::dispatchAsyncMain([this, weak, id, resolution] {
            {
                // The id is taken out before the getter runs, so a later request can be posted
                // again, and the lock is released first so that it is not held during that call.
                std::lock_guard lock(m_requestedMutex);
                m_requested.remove(id);
            }
            if (std::shared_ptr<PMMovieRepresentationPrototype> movie = weak.lock())
                movie->imageHashWithResolution(resolution);
        });
    }
    // Counts ids from queueing until the main thread has handled the answer, so a job whose work
    // is finished may still be included. Read it on the main thread.
    std::size_t waitingCount() const { return std::size_t(m_waiting.size()); }
    void waitUntilDone()
    {
        // Pending events run first, giving requests posted from other threads a chance to become
        // jobs. The wait covers the jobs but not the blocks they post to the main thread, so
        // hashes may still be unstored on return.
        QCoreApplication::processEvents();
        m_queue.waitUntilAllOperationsAreFinished();
    }

private:
    ImageHashPass() : m_queue(QStringLiteral("image hashes"))
    {
        m_queue.setMaxConcurrentOperationCount(2);
        // The pass lives on, but its work must not: a hash being made reaches the media
        // engine and Qt, which go with the application. Waiting ones are dropped, the
        // running ones finished, before that.
        qAddPostRoutine([] {
            // A post routine is a plain function pointer, so the lambda can capture nothing and
            // reaches the pass through shared().
            ImageHashPass& pass = shared();
            pass.m_queue.cancelAllOperations();
            pass.m_queue.waitUntilAllOperationsAreFinished();
        });
    }
    platform::OperationQueue m_queue;
    QSet<QString> m_waiting;
    // Kept until the process ends. It blocks further jobs only: a movie whose frames later come
    // into memory is still hashed directly by the getter.
    QSet<QString> m_foundNothing;
    std::mutex m_requestedMutex;
    QSet<QString> m_requested;
};

} // namespace

// One handler for the process, set by assigning to the returned reference and called on the main
// thread; while it is empty nothing is called.
std::function<void(PMMovieRepresentationPrototype&)>& PMImageHashPassDidStoreHash()
{
    static std::function<void(PMMovieRepresentationPrototype&)> handler;
    return handler;
}

std::size_t PMImageHashPassWaitingCount()
{
    return ImageHashPass::shared().waitingCount();
}

void PMWaitForImageHashPass()
{
    ImageHashPass::shared().waitUntilDone();
}

// ---- Hover frames

std::optional<Wrappers> PMMovieRepresentationPrototype::standardIndexImageWrappersWithCompletionHandler(IndexImageWrappersHandler handler)
{
    const int n = PMStandardIndexImageCount();
    const QSizeF maximumSize = hoverFrameMaximumSize();
    const QString folder = standardIndexImagesBasePath();
    PMMovieRepresentationImageLoader& loader = PMMovieRepresentationImageLoader::defaultLoader();
    const QString id = uniqueLibraryID();
    // Without a handler the work is done on the calling thread and the result returned. Nothing
    // means no folder and a movie that cannot be played; an empty list means that no frames were
    // found.
    if (!handler) {
        if (std::optional<PMIndexImageWrappers> saved = PMSavedIndexImageWrapper::indexImageWrappersAtPath(folder))
            return saved;
        if (loader.hasNoStandardIndexImages(id))
            return Wrappers();
        if (!canPlay())
            return std::nullopt;
        Wrappers grabbed = indexImageWrappersForMovieRepresentationValuesSynchronously(PMIndexImageRecordValues::of(*this), n, maximumSize);
        loader.saveStandardIndexImageWrappers(&grabbed, *this);
        return grabbed;
    }
    std::weak_ptr<PMMovieRepresentationPrototype> weak = original().sharedRecord(); // the frames are the movie's, whichever tile asked
    // Listing the folder and decoding its pictures happens off the main thread. The handler is
    // moved from block to block, which is why the lambdas are mutable.
    platform::dispatchAsyncGlobal([folder, weak, n, maximumSize, id, handler = std::move(handler)]() mutable {
        std::optional<PMIndexImageWrappers> saved = PMSavedIndexImageWrapper::indexImageWrappersAtPath(folder);
        platform::dispatchAsyncMain([saved = std::move(saved), weak, n, maximumSize, id, handler = std::move(handler)]() mutable {
            // Saved frames are delivered even if the record has gone meanwhile, since they no
            // longer depend on it.
            if (saved) {
                handler(std::move(saved));
                return;
            }
            std::shared_ptr<PMMovieRepresentationPrototype> movie = weak.lock();
            PMMovieRepresentationImageLoader& loader = PMMovieRepresentationImageLoader::defaultLoader();
            if (movie && loader.hasNoStandardIndexImages(id)) {
                handler(Wrappers());
                return;
            }
            if (!movie || !movie->canPlay()) {
                handler(std::nullopt);
                return;
            }
            indexImageWrappersForMovieRepresentation(*movie, n, maximumSize, [weak, handler = std::move(handler)](std::optional<PMIndexImageWrappers> frames) {
                // Saving has to come first, because the handler takes the frames by move.
                if (frames)
                    if (std::shared_ptr<PMMovieRepresentationPrototype> movie = weak.lock())
                        PMMovieRepresentationImageLoader::defaultLoader().saveStandardIndexImageWrappers(&*frames, *movie);
                handler(std::move(frames));
            });
        });
    });
    // Here nothing means that the answer comes through the handler, not that there are no frames.
    return std::nullopt;
}

bool PMMovieRepresentationPrototype::hasSavedStandardIndexImages()
{
    return PMSavedIndexImageWrapper::indexImageWrappers(nullptr, standardIndexImagesBasePath());
}

// Answers at once for cached frames, still images and frames waiting to be saved, otherwise later.
// The handler gets null for a still image or a vanished record. The list belongs to the record and
// can go when it is uncached, so whoever needs it longer should take the shared pointer from
// cachedStandardIndexImageWrappers.
void PMMovieRepresentationPrototype::cacheStandardIndexImageWrappersWithCompletionHandler(std::function<void(const Wrappers*)> handler)
{
    PMMovieRepresentationOriginal& o = original();
    if (const std::shared_ptr<const Wrappers>& kept = o.rareOrEmpty().indexImageWrappers) {
        if (handler)
            handler(kept.get());
        return;
    }
    if (isConsideredStillImage()) {
        if (handler)
            handler(nullptr);
        return;
    }
    if (const Wrappers* pending = PMMovieRepresentationImageLoader::defaultLoader().saveQueueStandardIndexImageWrappersForMovieRepresentation(*this)) {
        // The pending list is the loader's, so the record keeps its own; copying it duplicates the
        // shared pointers, not the pictures.
        o.rare().indexImageWrappers = std::make_shared<const Wrappers>(*pending);
        if (handler)
            handler(o.rare().indexImageWrappers.get());
        return;
    }
    std::weak_ptr<PMMovieRepresentationPrototype> weak = original().sharedRecord();
    standardIndexImageWrappersWithCompletionHandler([weak, handler = std::move(handler)](std::optional<Wrappers> wrappers) {
        std::shared_ptr<PMMovieRepresentationPrototype> movie = weak.lock();
        if (!movie) {
            if (handler)
                handler(nullptr);
            return;
        }
        PMMovieRepresentationOriginal& o = movie->original();
        // A failed request is cached as an empty list too, so the next call is answered from
        // memory instead of trying again until the list is uncached.
        o.rare().indexImageWrappers = std::make_shared<const Wrappers>(wrappers ? std::move(*wrappers) : Wrappers());
        if (handler)
            handler(o.rare().indexImageWrappers.get());
    });
}

std::shared_ptr<const Wrappers> PMMovieRepresentationPrototype::cachedStandardIndexImageWrappers()
{
    return original().rareOrEmpty().indexImageWrappers;
}

void PMMovieRepresentationPrototype::uncacheStandardIndexImages()
{
    // Uses the state only if it exists, so that clearing does not allocate it for a record that
    // had nothing cached.
    if (PMMovieRepresentationOriginal::RareState* rare = original().rareIfAny())
        rare->indexImageWrappers.reset();
}

void PMMovieRepresentationPrototype::clearStandardIndexImages()
{
    uncacheStandardIndexImages();
    PMMovieRepresentationImageLoader::defaultLoader().saveStandardIndexImageWrappers(nullptr, *this);
}

bool PMMovieRepresentationPrototype::canShowIndexImage()
{
    if (isConsideredStillImage())
        return false;
    const DictionaryPtr settings = userSettings();
    const bool playsFrameImages = settings && settings->value(QStringLiteral("Plays Frame Images")).toBool();
    // Saved frames are enough for a movie that cannot be played. The folder is looked at only when
    // canPlay() is false.
    return (canPlay() || hasSavedStandardIndexImages()) && !playsFrameImages;
}

// ---- Image hashes

QString PMMovieRepresentationPrototype::computeImageHashWithResolution(long long resolution)
{
    // Clamped before the key is made, so requests for 100 and 500 share one stored hash and one
    // job.
    resolution = std::clamp<long long>(resolution, 2, 100);
    const QString key = imageHashKey(resolution);
    const DictionaryPtr settings = userSettings();
    if (!settings)
        return {};
    // Off the main thread (a sort making its keys side by side) only stored hashes are read.
    const bool mayChange = PMRecordGettersMayChangeRecords();
    if (isConsideredStillImage()) {
        const Value stored = settings->value(key);
        if (stored.isString())
            return stored.string();
        if (mayChange)
            ImageHashPass::shared().queue(*this, resolution);
        else
            ImageHashPass::shared().requestFromAnyThread(*this, resolution);
        return {};
    }
    if (const DictionaryPtr hashes = settings->value(QStringLiteral("Movie Hash")).dictionary()) {
        const Value stored = hashes->value(key);
        if (stored.isString())
            return stored.string();
    }
    // Beyond this point a hash may be written to the record, which is not allowed off the main
    // thread; the request is handed over even if frames are in memory.
    if (!mayChange) {
        ImageHashPass::shared().requestFromAnyThread(*this, resolution);
        return {};
    }
    // Frames already in memory are hashed at once; anything else waits for the pass.
    const Wrappers* wrappers = original().rareOrEmpty().indexImageWrappers.get();
    if (!wrappers)
        wrappers = PMMovieRepresentationImageLoader::defaultLoader().saveQueueStandardIndexImageWrappersForMovieRepresentation(*this);
    // An empty list does not count as frames in memory; such a movie goes to the pass, which looks
    // in the folder.
    if (wrappers && !wrappers->empty()) {
        const QString hash = joinedHashes(*wrappers, resolution);
        if (hash.isEmpty())
            return {};
        storeMovieHash(*this, key, hash);
        return hash;
    }
    ImageHashPass::shared().queue(*this, resolution);
    return {};
}
