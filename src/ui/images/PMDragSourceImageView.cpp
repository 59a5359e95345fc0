/*
 * Shows a picture in a widget and lets it leave by saving, copying or dragging, and arrive by a
 * drop. Saving and dragging use the picture's source file where they can; otherwise the picture is
 * encoded as PNG or JPEG on a worker, and whoever needs the bytes waits for them. The view keeps a
 * PNG encoding and a translucent drag image of its current picture; setImage discards both, so a
 * new picture has to come in through it. A press that moves far enough becomes a drag, and one
 * released before that is passed on as a click.
 */
#include "ui/images/PMDragSourceImageView.h"
#include "platform/FileOperations.h"

#include "foundation/NSString+PMHelpManagerFileAttributes.h"
#include "foundation/NSString+PMHelpManagerFileNames.h"
#include "foundation/PMLog.h"
#include "images/NSImage+PMImageFiles.h"
#include "platform/Alert.h"
#include "platform/FileManager.h"
#include "platform/Paths.h"
#include "platform/SaveFile.h"
#include "platform/SavePanel.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/ThreadSanitizer.h"
#include "platform/UserDefaults.h"
#include "ui/kit/NSImage+PMDrawing.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThreadPool>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QDrag>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cerrno>
#include <cmath>

using platform::Image;
using platform::ImagePtr;

QString PMImageViewLocalized(const char* text)
{
    return QCoreApplication::translate("PMDragSourceImageView", text);
}

namespace {

platform::UserDefaults& defaults()
{
    return platform::UserDefaults::standard();
}

// An empty result tells the callers to encode the picture. It covers a picture without a source
// path, a file that is gone since, and a path that is now a folder.
QString sourceFileOf(const ImagePtr& image)
{
    if (!image || image->associatedSourcePath.isEmpty())
        return {};
    const QFileInfo info(image->associatedSourcePath);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

// Writes the image to the path: its source file's bytes, else the picture encoded (the
// given encoding's bytes when there is one).
QString writeImage(const ImagePtr& image, const QString& sourceFile, double factor, const QString& path, const PMImageEncodingPtr& encoding)
{
    // The result is the reason of the failure, and an empty text means success; the functions here
    // that write files keep to this.
    QByteArray bytes;
    if (!sourceFile.isEmpty()) {
        QFile source(sourceFile);
        if (!source.open(QIODevice::ReadOnly))
            return PMImageViewLocalized("The file “%1” could not be read: %2").arg(sourceFile, source.errorString());
        bytes = source.readAll();
        // readAll returns what it got up to an error, so without this check a file cut short would
        // be saved as if complete.
        if (source.error() != QFileDevice::NoError)
            return PMImageViewLocalized("The file “%1” could not be read: %2").arg(sourceFile, source.errorString());
    } else if (encoding) {
        // Waits here until the worker has finished encoding.
        bytes = encoding->bytes();
        // Empty bytes are the mark of a failed encoding; stopping here keeps an empty file from
        // being written over the target.
        if (bytes.isEmpty())
            return PMImageViewLocalized("The picture could not be encoded.");
    } else {
        // A negative factor stands for PNG, and one from 0 to 1 for JPEG of that quality. This
        // holds wherever a factor is passed in this code.
        bytes = factor < 0 ? PNGRepresentation(image) : JPEGRepresentationWithCompressionFactor(image, factor);
        if (bytes.isEmpty())
            return PMImageViewLocalized("The picture could not be encoded.");
    }
    return platform::saveFile(path, bytes);
}

// The file name (without extension) a picture is saved under.
QString imageFileBaseName(const ImagePtr& image, const QString& suggestedFilename, const QString& type)
{
    // The first name that still has something left after cleaning wins: the offered one, the
    // source file's, then "Untitled". completeBaseName drops just the last extension, so
    // "trip.day1.jpg" gives "trip.day1". With the type png, 255 - 1 - 3 = 251 bytes remain for the
    // name.
    QString name = cleanFilename(suggestedFilename);
    if (name.isEmpty())
        name = cleanFilename(QFileInfo(image->associatedSourcePath).completeBaseName());
    if (name.isEmpty())
        name = PMImageViewLocalized("Untitled");
    // The whole name with its extension stays within the file system's 255 bytes.
    return platform::cutToUtf8Bytes(name, 255 - 1 - type.toUtf8().size());
}

// Opens a window, so it has to run on the main thread; the worker below queues its call there.
void alertSaveFailure(QWidget* window, const QString& path, const QString& reason)
{
    platform::Alert alert;
    alert.messageText = PMImageViewLocalized("The image could not be saved.");
    // Both values go in with one call of arg, so a "%2" that happens to be in the path isn't
    // replaced by the reason.
    alert.informativeText = path.isEmpty() ? reason : PMImageViewLocalized("%1\n\n%2").arg(QDir::toNativeSeparators(path), reason);
    alert.window = window;
    platform::runAlert(alert);
}

// Writes the encoded picture on a worker. With `freeName` the path is a suggestion in a
// folder that nobody confirmed replacing in: the bytes go to a hidden name first and take
// the first free name from there, so two saves in a row never write over each other.
// A failure is logged and, when the save had a window, said in an alert on the main thread.
void writeEncodingLater(const PMImageEncodingPtr& encoding, const QString& path, bool freeName, QWidget* referenceWindow)
{
    // Remembered apart from the pointer, which is null both when no window was given and when the
    // window has closed meanwhile. In the second case the failure is still shown, without a parent
    // window.
    const bool alerts = referenceWindow != nullptr;
    QPointer<QWidget> window = referenceWindow;
    // (An encoding is shared by drags, copies and saves: each waits for it on a worker of
    // its own rather than chaining onto its future, which takes one continuation only.)
    QThreadPool::globalInstance()->start(platform::carried([encoding, path, freeName, alerts, window] {
        QString failure;
        const QByteArray bytes = encoding->bytes();
        if (bytes.isEmpty()) {
            failure = PMImageViewLocalized("The picture could not be encoded.");
        } else if (!freeName) {
            // This path was confirmed by the user, so a file already there may be replaced.
            failure = platform::saveFile(path, bytes);
        } else {
            const QFileInfo info(path);
            // 48 random bits written as twelve hex digits, padded with zeros, keep the hidden
            // names of simultaneous saves apart.
            const QString random = QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 16).rightJustified(12, u'0');
            // The hidden file lies in the target's own folder, so taking the final name is a
            // rename within one file system and not a second copy. Under the final name the file
            // appears only when it is complete.
            const QString hidden = info.dir().filePath(QStringLiteral(".%1.pellis-%2").arg(info.fileName(), random));
            failure = platform::saveFile(hidden, bytes);
            // A name taken meanwhile (by another save) makes it take the next free one.
            QString target = path;
            for (int attempt = 0; failure.isEmpty() && attempt < 100; ++attempt) {
                int code = 0;
                if (platform::renameWithoutReplacing(hidden, target, &failure, &code))
                    break;
                // Another name helps only when this one is taken; any other error ends the loop
                // with its text in failure.
                if (code != EEXIST)
                    break;
                // The loop runs on only while failure is empty, so the text of the taken name has
                // to go before the next try.
                failure.clear();
                target = availablePath(target);
                if (target.isEmpty())
                    failure = PMImageViewLocalized("No free file name was found.");
            }
            // Removes the hidden file after a failure; if it was never created, the call merely
            // returns false.
            if (!failure.isEmpty())
                QFile::remove(hidden);
        }
        if (failure.isEmpty())
            return;
        PMLog("cannot save image to <%@>: %@", path, failure);
        // The application object lives on the main thread, so a call queued to it runs there once
        // the event loop gets to it.
        if (alerts)
            QMetaObject::invokeMethod(QCoreApplication::instance(), platform::carried([path, window, failure] { alertSaveFailure(window, path, failure); }),
                                      Qt::QueuedConnection);
    }));
}

} // namespace

// ---- Encoded pictures

PMImageEncoding::PMImageEncoding(const ImagePtr& image, double factor) : m_image(image), m_factor(factor < 0 ? -1.0 : std::min(factor, 1.0))
{
    // The factor has been normalised: -3 became -1.0 and 1.4 became 1.0, so encodings of the same
    // kind compare equal. The local copy lets the worker do without this object, which may be gone
    // before the encoding ends.
    const double kind = m_factor;
    m_future = QtConcurrent::run(platform::carried([image, kind] {
        if (!image)
            return QByteArray();
        return kind < 0 ? PNGRepresentation(image) : JPEGRepresentationWithCompressionFactor(image, kind);
    }));
}

// Blocks until the worker is done and gives empty bytes when the encoding failed. It can be called
// repeatedly, as result() leaves the bytes in the future.
QByteArray PMImageEncoding::bytes() const
{
    // waitForFinished is not const, so a copy is waited on; it refers to the same computation.
    QFuture<QByteArray> future = m_future;
    future.waitForFinished();
    return future.result();
}

// ---- Pasteboard data

PMImagePasteboardData::PMImagePasteboardData(const ImagePtr& image, const QString& filePath, double factor, PMImageEncodingPtr encodedPNG)
    : m_hasFile(!filePath.isEmpty())
{
    // A given encoding is taken only if it belongs to this very picture and is a PNG; any other
    // would be handed out wrongly as image/png.
    m_png = encodedPNG && encodedPNG->image() == image && encodedPNG->JPEGCompressionFactor() < 0 ? std::move(encodedPNG)
                                                                                                    : std::make_shared<PMImageEncoding>(image);
    // Without a path there is nothing to write. A drag of an existing source file comes this way
    // too, and its URL is set by draggingPasteboard afterwards.
    if (!m_hasFile)
        return;
    // The URL is announced before the file exists; retrieveData holds it back until the file has
    // been written.
    setUrls({QUrl::fromLocalFile(filePath)});
    // A PNG file shares the encoding offered as image/png, so the picture is encoded once. A JPEG
    // file needs a second encoding beside it.
    const PMImageEncodingPtr fileBytes = factor < 0 ? m_png : std::make_shared<PMImageEncoding>(image, factor);
    // The worker captures the encoding and the path but not this object, which the receiver's side
    // may delete before the file is finished.
    m_file = QtConcurrent::run(platform::carried([fileBytes, filePath] {
        const QByteArray bytes = fileBytes->bytes();
        const QString failure = bytes.isEmpty() ? PMImageViewLocalized("The picture could not be encoded.") : platform::saveFile(filePath, bytes);
        if (!failure.isEmpty())
            PMLog("cannot write dragged image to <%@>: %@", filePath, failure);
        return failure;
    }));
}

PMImagePasteboardData::~PMImagePasteboardData() = default;

QStringList PMImagePasteboardData::formats() const
{
    // The base class doesn't know about the PNG, because its bytes are produced on request and not
    // stored with setData. It goes to the front for receivers that take the first type they can
    // read.
    QStringList types = QMimeData::formats();
    if (!types.contains(QStringLiteral("image/png")))
        types.prepend(QStringLiteral("image/png"));
    return types;
}

bool PMImagePasteboardData::hasFormat(const QString& mimeType) const
{
    // Has to agree with formats(), as receivers ask either of the two.
    return mimeType == QLatin1String("image/png") || QMimeData::hasFormat(mimeType);
}

// Blocks until the file is written, then gives the reason of a failure. Empty means that the file
// is complete or that none was asked for.
QString PMImagePasteboardData::fileError() const
{
    if (!m_hasFile)
        return {};
    QFuture<QString> file = m_file;
    file.waitForFinished();
    return file.result();
}

QVariant PMImagePasteboardData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType == QLatin1String("image/png")) {
        const QByteArray png = m_png->bytes();
        // An invalid value tells the receiver that there is no such data, where empty bytes would
        // pass for a picture.
        return png.isEmpty() ? QVariant() : QVariant(png);
    }
    // A file that is not written (yet) is not handed out.
    if (m_hasFile && mimeType == QLatin1String("text/uri-list") && !fileError().isEmpty())
        return QVariant();
    return QMimeData::retrieveData(mimeType, type);
}

// ---- Revealing

void revealAssociatedSource(const ImagePtr& image)
{
    const QString path = image ? image->associatedSourcePath : QString();
    // The tests run from left to right, so the file manager is asked only about a path that
    // exists, and a failure at any of them ends in the same log line.
    if (path.isEmpty() || !QFileInfo::exists(path) || !platform::revealInFileManager({path}))
        PMLog("cannot reveal source for image %@ at <%@>", image ? QStringLiteral("%1 × %2").arg(image->size().width()).arg(image->size().height()) : QStringLiteral("(none)"), path);
}

PMDragSourceImageView::PMDragSourceImageView(QWidget* parent) : QWidget(parent)
{
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

PMDragSourceImageView::~PMDragSourceImageView() = default;

// ---- Class settings

QString PMDragSourceImageView::JPEGCompressionUserDefaultsKey(const QString& className)
{
    // The class name in front gives each class a setting of its own, such as
    // "PMDragSourceImageView: JPEG Compression Factor".
    return className + QStringLiteral(": JPEG Compression Factor");
}

double PMDragSourceImageView::JPEGCompressionFactor(const QString& className)
{
    const platform::Value value = defaults().objectForKey(JPEGCompressionUserDefaultsKey(className));
    // A setting that is missing or not a number selects PNG.
    if (!value.isReal() && !value.isInteger())
        return -1.0;
    // A stored number always means JPEG: -0.5 is raised to 0.0 and doesn't turn into the negative
    // value for PNG.
    return std::clamp(value.toDouble(), 0.0, 1.0);
}

QString PMDragSourceImageView::silentSaveDirectory(const QString& className)
{
    const QString path = defaults().stringForKey(className + prefs::suffixes::SilentSaveDirectory);
    // An empty result makes saveImage ask with a save panel.
    return path.isEmpty() ? QString() : platform::stringByExpandingTildeInPath(path);
}

QString PMDragSourceImageView::canRevealSourceUserDefaultsKey(const QString& className)
{
    return className + QStringLiteral(": Reveal Source");
}

bool PMDragSourceImageView::canRevealSource(const QString& className)
{
    return defaults().boolForKey(canRevealSourceUserDefaultsKey(className));
}

// ---- Saving

bool PMDragSourceImageView::saveImage(const ImagePtr& image, double factor, const QString& toDirectory, const QString& suggestedFilename,
                                      QString* getFilename, QWidget* referenceWindow, const QString& className, QString* error,
                                      const PMImageEncodingPtr& givenEncoding)
{
    if (!image || !image->isValid())
        return false;
    // The source file is copied when it is still there; else the picture is encoded.
    const QString sourceFile = sourceFileOf(image);
    const QString sourceExtension = QFileInfo(sourceFile).suffix();
    // A source without an extension isn't copied, since the extension is what names the type of
    // the saved file; the picture is encoded instead.
    const QString source = sourceExtension.isEmpty() ? QString() : sourceFile;
    // A copied file keeps its own type whatever the factor says: "photo.gif" is saved as gif even
    // when the class is set to JPEG.
    const QString type = !source.isEmpty() ? sourceExtension : (factor < 0 ? QStringLiteral("png") : QStringLiteral("jpg"));
    const QString name = imageFileBaseName(image, suggestedFilename, type);

    // The picture is encoded once, when a path is known: the given encoding when it is of
    // this kind, else one started then.
    const double kind = factor < 0 ? -1.0 : std::min(factor, 1.0);
    // The factors can be compared exactly because kind is normalised the same way as in the
    // constructor of PMImageEncoding.
    const bool reusable = givenEncoding && givenEncoding->image() == image && givenEncoding->JPEGCompressionFactor() == kind;
    // When nobody waits for the answer, the file is written on a worker and a failure said later.
    const bool later = source.isEmpty() && !getFilename && !error && QCoreApplication::instance();

    // Everything is captured by value because the sheet below calls this after saveImage has
    // returned. The caller's error pointer comes in as an argument, so the sheet can pass null for
    // it.
    const auto write = [=](const QString& path, QString* reason, bool freeName) {
        const PMImageEncodingPtr encoding = !source.isEmpty() ? nullptr : reusable ? givenEncoding : std::make_shared<PMImageEncoding>(image, kind);
        // Goes to the worker only if the target folder exists. With a missing folder the write is
        // tried here, so the failure shows in the return value.
        if (later && QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
            writeEncodingLater(encoding, path, freeName, referenceWindow);
            // True means here that the write has been handed over; its outcome is reported by
            // writeEncodingLater.
            return true;
        }
        const QString failure = writeImage(image, source, factor, path, encoding);
        if (failure.isEmpty())
            return true;
        PMLog("cannot save image to <%@>: %@", path, failure);
        if (reason)
            *reason = failure;
        if (referenceWindow)
            alertSaveFailure(referenceWindow, path, failure);
        return false;
    };

    // The caller's folder comes before the one from the settings. With neither, the user is asked
    // below.
    QString folder = toDirectory.isEmpty() ? silentSaveDirectory(className) : toDirectory;
    if (!folder.isEmpty()) {
        // Nobody is asked in this branch, so a free name is chosen instead of replacing a file.
        const QString path = availablePath(QDir(folder).filePath(name + u'.' + type));
        if (path.isEmpty()) {
            if (error)
                *error = PMImageViewLocalized("No free file name was found in “%1”.").arg(folder);
            if (referenceWindow)
                alertSaveFailure(referenceWindow, folder, PMImageViewLocalized("No free file name was found."));
            return false;
        }
        // The name was free a moment ago, but another save may take it before the worker writes;
        // the last argument makes the worker look for the next one then.
        if (!write(path, error, true))
            return false;
        // The name returned is the one really used: asking for it rules out the worker, so the
        // file has been written by now.
        if (getFilename)
            *getFilename = QFileInfo(path).fileName();
        return true;
    }

    platform::SavePanel panel;
    panel.title = PMImageViewLocalized("Save File");
    panel.proposedName = name;
    panel.allowedExtension = type;
    panel.window = referenceWindow ? referenceWindow->window() : nullptr;
    // A window of its own (no parent window) takes the panel as a sheet.
    if (!getFilename && panel.window && !panel.window->parentWidget() && !QApplication::activeModalWidget()) {
        // The sheet returns at once and the write happens in its handler. A caller that wants the
        // file name can't be served that way and gets the blocking panel below.
        platform::beginSavePanelSheet(panel, [write](const QString& path) {
            // An empty path means that the user cancelled.
            if (!path.isEmpty())
                write(path, nullptr, false);
        });
        // Reports that the sheet was opened, not that a file was saved.
        return true;
    }
    const QString path = platform::runSavePanel(panel);
    if (path.isEmpty())
        return false;
    // The path was chosen in the panel, so it is used as it is and no other free name is looked
    // for.
    if (!write(path, error, false))
        return false;
    if (getFilename)
        *getFilename = QFileInfo(path).fileName();
    return true;
}

// ---- The image

void PMDragSourceImageView::setImage(ImagePtr image)
{
    // Both were derived from the old picture; if they stayed, a drag or copy would still carry it.
    _dragImage.reset();
    m_encodedPNG.reset();
    m_image = std::move(image);
    update();
}

ImagePtr PMDragSourceImageView::dragImage()
{
    // Reuses the image until setImage or the end of a drag clears it.
    if (_dragImage || !m_image)
        return _dragImage;
    ImagePtr translucent = imageWithAlpha(m_image, 0.5);
    if (!translucent)
        return nullptr;
    const QSizeF size = m_image->size();
    const double longer = std::max(size.width(), size.height());
    if (longer > 600) {
        const bool wide = size.width() >= size.height();
        // Limits the longer side to 600 and keeps the proportions: 1200 × 900 becomes 600 ×
        // floor(900 * 600 / 1200) = 600 × 450. startImageDrag scales the pixels to this size.
        const double other = std::floor((wide ? size.height() : size.width()) * 600 / longer);
        translucent->setSize(wide ? QSizeF(600, other) : QSizeF(other, 600));
    }
    _dragImage = translucent;
    return _dragImage;
}

// Starts the encoding on first use and then hands out the same one, so saves, copies and drags of
// one picture share the work.
PMImageEncodingPtr PMDragSourceImageView::encodedPNG()
{
    if (!m_encodedPNG && m_image)
        m_encodedPNG = std::make_shared<PMImageEncoding>(m_image);
    return m_encodedPNG;
}

// Centres the picture and shrinks it to fit, but doesn't enlarge it. In a view of 200 × 100, a
// picture of 400 × 100 has the scale max(2, 1) = 2 and is shown as 200 × 50, starting at y = 25.
QRectF PMDragSourceImageView::imageRect() const
{
    if (!m_image)
        return {};
    const QSizeF bounds = size();
    QSizeF shown = m_image->size();
    if (shown.width() > bounds.width() || shown.height() > bounds.height()) {
        // The lower bound of 1 avoids a division by zero while the view has no width or height.
        const double scale = std::max(shown.width() / std::max(bounds.width(), 1.0), shown.height() / std::max(bounds.height(), 1.0));
        shown = QSizeF(shown.width() / scale, shown.height() / scale);
    }
    return QRectF((bounds.width() - shown.width()) / 2, (bounds.height() - shown.height()) / 2, shown.width(), shown.height());
}

double PMDragSourceImageView::JPEGCompressionFactorForImage(const ImagePtr&) const
{
    return JPEGCompressionFactor(className());
}

bool PMDragSourceImageView::saveImage(const ImagePtr& image, const QString& toDirectory, const QString& suggestedFilename, QString* getFilename)
{
    // A null image stands for the view's own picture.
    const ImagePtr target = image ? image : m_image;
    if (!target)
        return false;
    // Only a null name is replaced by _filename; one that is empty but not null is passed on and
    // ends up as the source's name or "Untitled". The kept encoding is passed only for the view's
    // own picture, since it belongs to no other.
    return saveImage(target, JPEGCompressionFactorForImage(target), toDirectory, suggestedFilename.isNull() ? _filename : suggestedFilename,
                     getFilename, window(), className(), nullptr, target == m_image ? encodedPNG() : nullptr);
}

bool PMDragSourceImageView::saveImage(const QString& suggestedFilename)
{
    // The empty folder leads to the folder from the settings or, without one, to the save panel.
    return saveImage(nullptr, QString(), suggestedFilename, nullptr);
}

void PMDragSourceImageView::save(QObject*)
{
    saveImage(_filename);
}

void PMDragSourceImageView::copy()
{
    // The clipboard exists only in a program with a graphical application object.
    if (!m_image || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // No file path is given, so a copy offers image data and writes nothing to disk.
    auto* data = new PMImagePasteboardData(m_image, QString(), -1, encodedPNG());
    data->setImageData(m_image->pixels()); // the picture itself, for a paste in this program
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(data);
}

// ---- Menus

std::unique_ptr<QMenu> PMDragSourceImageView::menuForEvent(QPoint)
{
    if (!m_image)
        return nullptr;
    auto menu = std::make_unique<QMenu>(PMImageViewLocalized("Image"), this);
    QPointer<PMDragSourceImageView> self = this;
    menu->addAction(PMImageViewLocalized("Save..."), this, [self] {
        if (self)
            self->save(nullptr);
    });
    menu->addAction(PMImageViewLocalized("Copy"), this, [self] {
        if (self)
            self->copy();
    });
    const QString source = m_image->associatedSourcePath;
    // The entry needs the class's setting and a known path. Whether the file still exists is
    // checked when the entry is chosen.
    if (!source.isEmpty() && canRevealSource()) {
        menu->addSeparator();
        // Holds on to the picture the menu was opened for, so the entry reveals that one even if
        // the view has been given another meanwhile.
        const ImagePtr image = m_image;
        menu->addAction(PMImageViewLocalized("Show in File Manager"), this, [image] { revealAssociatedSource(image); });
    }
    return menu;
}

void PMDragSourceImageView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns when the menu has closed, and the menu is deleted after that.
    if (std::unique_ptr<QMenu> menu = menuForEvent(event->pos()))
        menu->exec(event->globalPos());
}

// ---- Dragging

QRect PMDragSourceImageView::draggingSourceRectForEvent(QPoint position)
{
    const ImagePtr drag = dragImage();
    const QSize bounds = size();
    if (!drag)
        return rect();
    const QSizeF dragSize = drag->size();
    if (std::floor(dragSize.width()) < std::floor(double(bounds.width()))) {
        // Places the smaller drag image so that the pointer holds it at the same relative spot as
        // in the view. With a view 400 wide, an image 200 wide and a press at x = 100, the left
        // edge is 100 - 200 * 100 / 400 = 50: the pointer is a quarter of the way across both.
        const int x = int(std::floor(position.x() - dragSize.width() * position.x() / std::max(bounds.width(), 1)));
        const int y = int(std::floor(position.y() - dragSize.height() * position.y() / std::max(bounds.height(), 1)));
        return QRect(x, y, int(dragSize.width()), int(dragSize.height()));
    }
    return rect();
}

QString PMDragSourceImageView::draggedFilesFolder()
{
    return platform::privateCacheFolder(QStringLiteral("com.tolvane.Pellis.DraggedImages"), true);
}

// The caller owns the result. Null means that there is nothing to drag; error is filled in when a
// folder couldn't be made, and left alone when the view has no picture.
QMimeData* PMDragSourceImageView::draggingPasteboard(QString* error)
{
    if (!m_image)
        return nullptr;
    QString file = sourceFileOf(m_image);
    if (file.isEmpty()) {
        // The receiver reads the file when the drop lands: it is written now, into a fresh
        // folder of its own so that it keeps the offered name. Folders of earlier drags
        // are removed after a day.
        const QString folder = draggedFilesFolder();
        if (folder.isEmpty()) {
            if (error)
                *error = PMImageViewLocalized("The folder for dragged images could not be made.");
            return nullptr;
        }
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
        // The pattern and the filters limit the removal to real folders named like those made
        // below; links are skipped.
        for (const QFileInfo& old : QDir(folder).entryInfoList({QStringLiteral("drag-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            if (old.lastModified().toUTC() < dayAgo)
                QDir(old.absoluteFilePath()).removeRecursively();
        // The six X are replaced by random characters, so two drags of the same file name don't
        // meet in one folder.
        QTemporaryDir fresh(folder + QStringLiteral("/drag-XXXXXX"));
        if (!fresh.isValid()) {
            if (error)
                *error = fresh.errorString();
            return nullptr;
        }
        // Otherwise the folder would be deleted when this function returns, before the receiver
        // has read the file.
        fresh.setAutoRemove(false);
        // The picture is encoded (once) and written on a worker; the drop waits for it.
        const double factor = JPEGCompressionFactorForImage(m_image);
        const QString type = factor < 0 ? QStringLiteral("png") : QStringLiteral("jpg");
        const QString path = QDir(fresh.path()).filePath(imageFileBaseName(m_image, _filename, type) + u'.' + type);
        auto* data = new PMImagePasteboardData(m_image, path, factor, encodedPNG());
        // The empty value still announces the format, by which a view recognises a picture from
        // this program; there is no source path to pass on.
        data->setData(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType), QByteArray());
        return data;
    }
    // The source file itself is offered, so no path is given and nothing is written.
    auto* data = new PMImagePasteboardData(m_image, QString(), -1, encodedPNG());
    data->setData(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType), m_image->associatedSourcePath.toUtf8());
    data->setUrls({QUrl::fromLocalFile(file)});
    return data;
}

void PMDragSourceImageView::startImageDrag(QPoint position)
{
    QString error;
    QMimeData* data = draggingPasteboard(&error);
    if (!data) {
        PMLog("cannot drag image: %@", error);
        platform::beep();
        return;
    }
    const QRect source = draggingSourceRectForEvent(position);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (const ImagePtr image = dragImage()) {
        // The pixels are scaled to the size in device pixels and then marked with the ratio: 600 ×
        // 450 on a screen with ratio 2 becomes 1200 × 900 pixels that still appear as 600 × 450.
        QPixmap pixmap = QPixmap::fromImage(image->pixels());
        if (image->size().width() > 0)
            pixmap = pixmap.scaled((image->size() * devicePixelRatioF()).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        drag->setPixmap(pixmap);
        // The distance from the image's corner to the pressed point, so the image stays under the
        // pointer where it was taken.
        drag->setHotSpot(position - source.topLeft());
    }
    // Always a copy, inside and outside the program: nothing is taken from the view.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // exec returns only after the drag has ended, so the image is no longer needed; the next drag
    // makes a new one.
    _dragImage.reset();
}

void PMDragSourceImageView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragged = false;
    m_pressPosition = event->position().toPoint();
    m_pressTimer.start();
}

void PMDragSourceImageView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only between a left press in this view and the start of its drag, so a press
    // starts one drag at most.
    if (!m_pressed || m_dragged || !(event->buttons() & Qt::LeftButton))
        return;
    // Small movements of the hand during a click stay below the platform's drag distance.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Both flags are set before the drag starts, as it runs an event loop of its own. With
    // m_pressed off, a release that arrives later isn't taken for a click.
    m_dragged = true;
    m_pressed = false;
    // Starts from where the button went down, not from where the threshold was passed, so the part
    // of the picture that was gripped stays under the pointer.
    if (m_image)
        startImageDrag(m_pressPosition);
}

void PMDragSourceImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    // Hands over how long the button was held, in milliseconds, so that a long press can be told
    // from a click.
    if (!m_dragged)
        pressReleasedWithoutDrag(event->position().toPoint(), m_pressTimer.isValid() ? m_pressTimer.elapsed() : 0);
}

// ---- Drops

void PMDragSourceImageView::setAcceptsImageDrops(bool accepts)
{
    // The flag is tested again in the handlers, while setAcceptDrops makes Qt deliver the drag
    // events at all.
    m_acceptsDrops = accepts;
    setAcceptDrops(accepts);
}

void PMDragSourceImageView::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Both formats are required: the marker alone says where the picture is from but brings no
    // pixels.
    const bool ownType = data->hasFormat(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType)) && data->hasFormat(QStringLiteral("image/png"));
    bool files = data->hasUrls();
    // One URL that isn't a local file refuses the whole drag, unless it comes from this program.
    for (const QUrl& url : data->urls())
        files = files && url.isLocalFile();
    if (m_acceptsDrops && (ownType || files)) {
        // Fixing the action to a copy keeps the sender from removing its file after the drop.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void PMDragSourceImageView::dropEvent(QDropEvent* event)
{
    // A drop with no readable picture is refused here, since the check on entering looks at the
    // types and not at the contents.
    if (m_acceptsDrops && concludeDragOperation(*event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool PMDragSourceImageView::concludeDragOperation(const QMimeData& data)
{
    const ImagePtr before = m_image;
    QStringList files;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    QString sourcePath;
    // With a single file its path becomes the source. With several it isn't settled which one will
    // be shown, so only the path sent along by this program counts.
    if (files.size() == 1)
        sourcePath = files.constFirst();
    else if (data.hasFormat(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType)))
        sourcePath = QString::fromUtf8(data.data(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType)));

    // The program's own picture, else the first file that reads as a picture.
    ImagePtr dropped;
    if (data.hasFormat(QStringLiteral("image/png")) && data.hasFormat(QString::fromLatin1(kPMDragSourceImageViewSourcePasteboardType))) {
        // For a drag from this program this may wait until the worker has finished the PNG.
        const QImage pixels = QImage::fromData(data.data(QStringLiteral("image/png")), "PNG");
        if (!pixels.isNull())
            dropped = Image::make(pixels);
    }
    // Skips files that don't read as pictures, and runs not at all when the program's own picture
    // was decoded above.
    for (qsizetype i = 0; !dropped && i < files.size(); ++i)
        dropped = PMImageWithContentsOfFile(files.at(i));
    if (!dropped)
        return false;
    // Clears any path the loader may have left, so that the picture ends up with the source path
    // worked out above or none.
    dropped->associatedSourcePath.clear();
    setImage(dropped);
    // The path goes on only if setImage really put in another picture; otherwise the old one would
    // get a foreign source.
    if (!sourcePath.isEmpty() && m_image != before)
        m_image->associatedSourcePath = sourcePath;
    return true;
}

// ---- Drawing

void PMDragSourceImageView::drawImage(QPainter& painter)
{
    if (!m_image)
        return;
    // imageRect may shrink the picture, which looks jagged without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(imageRect(), m_image->pixels());
}

void PMDragSourceImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawImage(painter);
}
