/*
 * Stores values in a file's extended attributes and carries out actions on the file itself, such
 * as renaming, trashing and copying its path. A write passes from setValue, which picks the
 * encoding by attribute name, to setData, which maps the name and stores the bytes; a read takes
 * the same way back. The comment and the source URL are kept as plain UTF-8 text, other values as
 * binary property lists. Trashing may consult stored defaults or ask the user before it deletes.
 */
#include "foundation/NSString+PMHelpManagerFileAttributes.h"

#include "foundation/NSString+PMHelpManagerLibraryFiles.h"
#include "foundation/NSString+PMHelpManagerPaths.h"
#include "foundation/PMLog.h"
#include "platform/Alert.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileManager.h"
#include "platform/FileOperations.h"
#include "platform/FileStatus.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <sys/stat.h>

namespace {

// These texts are the keys under which the answers are stored, so changing one makes earlier
// answers unreachable.
const QString kDeleteAlways = QStringLiteral("Delete If Trashing Fails (Always Apply)");
const QString kDeleteAll = QStringLiteral("Delete If Trashing Fails (Apply To All)");
const QString kKeepAll = QStringLiteral("Keep If Trashing Fails (Apply To All)");

bool isComment(const QString& name)
{
    return name == QLatin1String(PMFinderCommentAttributeName);
}

bool isWhereFroms(const QString& name)
{
    return name == QLatin1String(PMWhereFromsAttributeName);
}

bool exists(const QString& path)
{
    struct stat st;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing.
    return !path.isEmpty() && lstat(platform::encodeFileName(path).constData(), &st) == 0;
}

// Text as another program wrote it: UTF-8, possibly NUL-terminated; anything else is not text.
std::optional<QString> strictText(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    // After the trailing NULs are gone, one inside the data means binary content.
    if (bytes.contains('\0'))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool removeItem(const QString& path)
{
    return platform::removeItemAndContents(path);
}

} // namespace

QByteArray extendedAttributeNameOnDisk(const QString& name)
{
    if (isComment(name))
        return platform::kCommentAttribute;
    if (isWhereFroms(name))
        return platform::kOriginURLAttribute;
    // "rating" and "user.rating" end up as the same attribute, because the prefix is added only
    // when it is absent.
    if (name.startsWith(QLatin1String("user.")))
        return name.toUtf8();
    return "user." + name.toUtf8();
}

bool setData(const QString& path, const QByteArray& data, const QString& forExtendedFileAttribute)
{
    // Only a null array is refused. An empty one is passed on, but the reader below reports empty
    // data as no value.
    if (data.isNull() || forExtendedFileAttribute.isEmpty() || !exists(path))
        return false;
    return platform::setExtendedAttribute(path, extendedAttributeNameOnDisk(forExtendedFileAttribute), data);
}

std::optional<QByteArray> dataForExtendedFileAttribute(const QString& path, const QString& name)
{
    if (name.isEmpty() || path.isEmpty())
        return std::nullopt;
    QByteArray data;
    if (!platform::getExtendedAttribute(path, extendedAttributeNameOnDisk(name), &data) || data.isEmpty())
        return std::nullopt;
    return data;
}

bool setValue(const QString& path, const platform::Value& value, const QString& forExtendedFileAttribute)
{
    // A null value is refused and does not remove an attribute that is already there.
    if (value.isNull())
        return false;
    if (isComment(forExtendedFileAttribute)) {
        if (!value.isString())
            return false;
        return setData(path, value.string().toUtf8(), forExtendedFileAttribute);
    }
    if (isWhereFroms(forExtendedFileAttribute)) {
        // Kept as the one URL text that other programs read.
        const platform::ArrayPtr array = value.array();
        // Takes a plain string or an array, of which only the first element is kept.
        const platform::Value first = array ? array->value(0) : value;
        if (!first.isString() || first.string().isEmpty())
            return false;
        return setData(path, first.string().toUtf8(), forExtendedFileAttribute);
    }
    QString error;
    const QByteArray data = platform::writeBinaryPropertyList(value, &error);
    // Empty output counts as a failed encoding; returning here leaves the earlier attribute
    // untouched.
    if (data.isEmpty())
        return false;
    return setData(path, data, forExtendedFileAttribute);
}

platform::Value valueForExtendedFileAttribute(const QString& path, const QString& name)
{
    const std::optional<QByteArray> data = dataForExtendedFileAttribute(path, name);
    if (!data)
        return {};
    if (isComment(name)) {
        const std::optional<QString> text = strictText(*data);
        return text ? platform::Value(*text) : platform::Value();
    }
    if (isWhereFroms(name)) {
        const std::optional<QString> text = strictText(*data);
        if (!text || text->trimmed().isEmpty())
            return {};
        // The URL comes back as an array of one, even when it was written as a plain string.
        return platform::Array::make({platform::Value(text->trimmed())});
    }
    const platform::PropertyListReadResult result = platform::readPropertyList(*data);
    return result.ok() ? result.value : platform::Value();
}

bool setSpotlightCommentAttribute(const QString& path, const QString& comment)
{
    return setValue(path, platform::Value(comment), QString::fromLatin1(PMFinderCommentAttributeName));
}

std::optional<QString> spotlightComment(const QString& path)
{
    const platform::Value value = valueForExtendedFileAttribute(path, QString::fromLatin1(PMFinderCommentAttributeName));
    if (!value.isString())
        return std::nullopt;
    return value.string();
}

bool setSpotlightComment(const QString& path, const QString& comment)
{
    if (comment.isNull())
        return false;
    // File managers here show the attribute itself: there is no separate place to fall back from.
    return setSpotlightCommentAttribute(path, comment);
}

bool setSourceURLString(const QString& path, const QString& urlString, bool alsoSetSpotlightComment)
{
    // The comment is written before the URL is checked and its outcome is ignored, so the result
    // speaks for the URL attribute alone.
    if (alsoSetSpotlightComment)
        setSpotlightComment(path, urlString);
    if (urlString.isEmpty())
        return false;
    return setValue(path, platform::Array::make({platform::Value(urlString)}), QString::fromLatin1(PMWhereFromsAttributeName));
}

bool setFilename(const QString& path, const QString& newName)
{
    // The new name must be a single path component; a slash or a dot name would move the item
    // instead of renaming it.
    if (newName.isEmpty() || newName == QLatin1String(".") || newName == QLatin1String("..") || newName.contains(u'/')
        || newName.contains(QChar(0)) || !exists(path))
        return false;
    QString clean = path;
    // Without this, QFileInfo would name the folder itself as the parent. "/a/b/" becomes "/a/b",
    // whose parent is "/a", so renaming to "c" aims at "/a/c". The size test keeps "/" intact.
    while (clean.size() > 1 && clean.endsWith(u'/'))
        clean.chop(1);
    const QString target = QFileInfo(clean).path() + u'/' + newName;
    // An unchanged name is a success and touches nothing on disk.
    if (target == clean)
        return true;
    return platform::renameWithoutReplacing(clean, target);
}

void showInFinder(const QString& path)
{
    platform::revealInFileManager({path});
}

void showContentInFinder(const QString& path)
{
    platform::openFolderInFileManager(path);
}

// True means the item has left its place, whether trashed or deleted. False covers a missing item,
// one that was kept and a failed deletion.
bool moveFileToTrashOrDeleteWithoutAsking(const QString& path, bool deleteWithoutAsking, bool canApplyToAll)
{
    if (!exists(path))
        return false;
    if (platform::moveToTrash(path))
        return true;

    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    bool shouldDelete = false;
    // The caller's flag comes first, then the stored delete answers, then the stored keep answer,
    // so delete wins if both are set. Stored answers count even when canApplyToAll is false, as
    // that flag only shapes the alert.
    if (deleteWithoutAsking || defaults.boolForKey(kDeleteAlways) || defaults.boolForKey(kDeleteAll)) {
        shouldDelete = true;
    } else if (defaults.boolForKey(kKeepAll)) {
        shouldDelete = false;
    } else {
        // Deleting for good is never the default answer: "Keep File" comes first.
        platform::Alert alert;
        alert.messageText = QStringLiteral("Cannot Move \"%1\" to Trash").arg(displayFilename(path));
        alert.informativeText = QStringLiteral("You can either keep the file for now or try to delete it for good.");
        alert.buttons = {QStringLiteral("Keep File"), QStringLiteral("Delete File")};
        alert.showsSuppressionButton = canApplyToAll;
        alert.suppressionButtonTitle = QStringLiteral("Apply to all");
        const platform::AlertResponse response = platform::runAlert(alert);
        // Index 1 is "Delete File" in the list above, and any other response keeps the file.
        // Reordering the buttons means changing this number.
        shouldDelete = response.button == 1;
        // Once stored, the answer is found by the checks above, so later failures no longer show
        // the alert.
        if (canApplyToAll && response.suppressed)
            defaults.setBool(true, shouldDelete ? kDeleteAll : kKeepAll);
    }
    if (!shouldDelete) {
        PMLog("keeping <%@>", path);
        return false;
    }
    if (removeItem(path)) {
        PMLog("deleted <%@>", path);
        return true;
    }
    PMLog("cannot delete <%@>", path);
    // A caller that asked for silent deletion gets no sound, only the false result.
    if (!deleteWithoutAsking)
        platform::beep();
    return false;
}

bool copyToPasteboardAsURL(const QString& path, bool asURL)
{
    // The clipboard needs a QGuiApplication; in a process without one the cast gives null and the
    // copy is declined.
    QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
    if (!clipboard)
        return false;
    auto* mime = new QMimeData;
    if (asURL)
        mime->setUrls({QUrl::fromLocalFile(path)});
    // The path is set as text in both cases, so programs that take no URLs can still paste it.
    mime->setText(path);
    // The clipboard takes ownership of the data, so it must not be deleted here.
    clipboard->setMimeData(mime);
    return true;
}

bool copyToPasteboard(const QString& path)
{
    return copyToPasteboardAsURL(path, false);
}

QString stringByRemovingHFSTypeDelimiters(const QString& string)
{
    // The length test stops a lone quote, which both starts and ends the string, from counting as
    // a pair. "'MooV'" has 6 units, and the middle 4 are returned.
    if (string.size() >= 2 && string.startsWith(u'\'') && string.endsWith(u'\''))
        return string.mid(1, string.size() - 2);
    return string;
}

std::optional<platform::DesktopApplication> applicationURL(const QString& filePath)
{
    if (filePath.isEmpty())
        return std::nullopt;
    // A movie sequence opens with whatever opens its first part.
    QString file = filePath;
    // Without a non-empty list of parts, the path given is looked up as it is.
    if (const std::optional<QStringList> parts = sequencePaths(filePath); parts && !parts->isEmpty())
        file = parts->first();
    platform::DesktopApplication application;
    if (!platform::getDefaultApplicationForFile(file, &application))
        return std::nullopt;
    // Never hand a file to this program itself.
    if (platform::isOwnApplication(application))
        return std::nullopt;
    return application;
}
