// Format detection, files and deep copies of property lists; the readers and writers
// of each format live in BinaryPropertyList.cpp, XMLPropertyList.cpp and
// OpenStepPropertyList.cpp.
#include "platform/PropertyList.h"

#include <algorithm>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstring>

namespace platform {

namespace {

// Files above this size are refused before they are read.
constexpr qint64 kMaxPropertyListFileSize = qint64(2) * 1024 * 1024 * 1024;

// The length is compared before any byte is, so input shorter than the prefix answers false and is
// not read past its end.
bool startsWith(const char* p, qsizetype n, const char* prefix)
{
    const qsizetype k = qsizetype(std::strlen(prefix));
    return n >= k && std::memcmp(p, prefix, size_t(k)) == 0;
}

// Looks only at the leading bytes and never fails: whatever matches neither the binary nor the XML
// openings counts as OpenStep, so a complaint about unrecognisable input is left to that format's
// reader.
PropertyListFormat detectFormat(const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype n = bytes.size();
    if (startsWith(p, n, "bplist"))
        return PropertyListFormat::Binary;
    // A UTF-8 byte order mark and white space are stepped over for the comparison only; the reader
    // chosen still receives the bytes from their very start. The binary signature was tested
    // before this, so it must stand at offset 0.
    if (startsWith(p, n, "\xEF\xBB\xBF")) {
        p += 3;
        n -= 3;
    }
    while (n > 0 && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
        ++p;
        --n;
    }
    if (startsWith(p, n, "<?xml") || startsWith(p, n, "<plist") || startsWith(p, n, "<!DOCTYPE") || startsWith(p, n, "<!--"))
        return PropertyListFormat::XML;
    return PropertyListFormat::OpenStep;
}

// Copies by recursion, one call per container level. `out` is written only when the whole subtree
// has been copied, and `error` is written without a check, so it must not be null.
bool deepCopyInto(const Value& v, int depth, Value* out, QString* error)
{
    switch (v.type()) {
    case Value::Type::Null:
        *error = QStringLiteral("cannot copy a property list: it holds an empty (null) value");
        return false;
    case Value::Type::Object:
        *error = QStringLiteral("cannot copy a property list: it holds an object that is not a property-list value (%1)")
                     .arg(v.object()->description().left(200));
        return false;
    case Value::Type::Array:
    case Value::Type::Dictionary:
        break;
    default:
        // Leaves are values; their text and bytes are copied on write.
        *out = v;
        return true;
    }
    // The outermost container has depth 0, so 512 nested containers (depths 0 to 511) pass and a
    // 513th is refused. Leaves returned above and are not counted. A container that holds itself
    // also ends here instead of recursing without end.
    if (depth >= kPropertyListMaxDepth) {
        *error = QStringLiteral("cannot copy a property list: containers nest deeper than %1 levels (or contain themselves)")
                     .arg(kPropertyListMaxDepth);
        return false;
    }
    if (v.isArray()) {
        const ArrayPtr source = v.array();
        std::vector<Value> values(size_t(source->count()));
        for (qsizetype i = 0; i < source->count(); ++i)
            if (!deepCopyInto(source->at(i), depth + 1, &values[size_t(i)], error))
                return false;
        *out = Value(std::make_shared<Array>(std::move(values)));
        return true;
    }
    // The entries copied together (their keys as they are kept, not looked up again), then
    // the arrays and dictionaries among them made anew.
    auto copy = std::make_shared<Dictionary>();
    // After this the nested containers are still those of the source; the loop below has to
    // replace each one before the copy shares nothing.
    copy->map() = v.dictionary()->map();
    for (auto it = copy->map().begin(); it != copy->map().end(); ++it) {
        Value& child = it.value();
        // Null and object entries are deliberately not skipped: the recursive call refuses them
        // and supplies the error text.
        if (!child.isArray() && !child.isDictionary() && !child.isNull() && child.type() != Value::Type::Object)
            continue;
        // The child is the source of the recursive call, so the result goes into a separate value
        // and replaces it only once complete.
        Value childCopy;
        if (!deepCopyInto(child, depth + 1, &childCopy, error))
            return false;
        child = std::move(childCopy);
    }
    *out = Value(std::move(copy));
    return true;
}

} // namespace

// Success is judged by the error text alone, so a reader has to set it for its failure to be
// noticed. On failure the format still tells which reader was tried; for empty input it keeps its
// default, Binary.
PropertyListReadResult readPropertyList(const QByteArray& bytes)
{
    PropertyListReadResult result;
    if (bytes.isEmpty()) {
        result.error = QStringLiteral("the property list is empty");
        return result;
    }
    result.format = detectFormat(bytes);
    switch (result.format) {
    case PropertyListFormat::Binary:
        result.value = readBinaryPropertyList(bytes, &result.error);
        break;
    case PropertyListFormat::XML:
        result.value = readXMLPropertyList(bytes, &result.error);
        break;
    case PropertyListFormat::OpenStep:
        result.value = readOpenStepPropertyList(bytes, &result.error);
        break;
    }
    // Drops whatever a failed reader returned, so an error always comes with the null value.
    if (!result.ok())
        result.value = Value();
    return result;
}

PropertyListReadResult readPropertyListFile(const QString& path)
{
    PropertyListReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read <%1>: %2").arg(path, file.errorString());
        return result;
    }
    if (QFileInfo(file).isDir()) {
        result.error = QStringLiteral("cannot read <%1>: it is a folder").arg(path);
        return result;
    }
    // The size is only a first estimate: a file that reports 0 but has content, as those under
    // /proc do, yields one byte in the first read and the rest in the loop.
    const qint64 size = file.size();
    if (size > kMaxPropertyListFileSize) {
        result.error = QStringLiteral("cannot read <%1>: the file is too large for a property list (%2 bytes)").arg(path).arg(size);
        return result;
    }
    // Asked for the whole limit at once, the read would first set aside a buffer of the
    // limit's size; the file's own size (and a byte more, to see one that grew past it)
    // is read, then what may have been appended, up to the limit.
    QByteArray bytes = file.read(std::min(size, kMaxPropertyListFileSize) + 1);
    // Reads up to 1 MiB at a time and stops at one byte over the limit at most. With exactly the
    // limit held, the request is for 1 byte, and getting it proves the file too large.
    while (file.error() == QFileDevice::NoError && bytes.size() <= kMaxPropertyListFileSize) {
        const QByteArray more = file.read(std::min<qint64>(qint64(1) << 20, kMaxPropertyListFileSize + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    // A read error also ends the loop, so it is tested before parsing; otherwise a truncated file
    // could pass for a whole one.
    if (file.error() != QFileDevice::NoError) {
        result.error = QStringLiteral("cannot read <%1>: %2").arg(path, file.errorString());
        return result;
    }
    if (bytes.size() > kMaxPropertyListFileSize) {
        result.error = QStringLiteral("cannot read <%1>: the file is too large for a property list").arg(path);
        return result;
    }
    result = readPropertyList(bytes);
    if (!result.ok())
        result.error = QStringLiteral("cannot read <%1>: %2").arg(path, result.error);
    return result;
}

// `error` may be null here, and for the two written formats it is handed on unchanged to the
// writer.
QByteArray writePropertyList(const Value& value, PropertyListFormat format, QString* error)
{
    switch (format) {
    case PropertyListFormat::Binary:
        return writeBinaryPropertyList(value, error);
    case PropertyListFormat::XML:
        return writeXMLPropertyList(value, error);
    case PropertyListFormat::OpenStep:
        break;
    }
    if (error)
        *error = QStringLiteral("cannot write a property list in the old text form: only binary and XML are written");
    return QByteArray();
}

// The recursion needs a place for its message, so a local one stands in when the caller passes no
// `error`. Success clears the caller's text, so an earlier failure's message does not linger.
Value deepCopyPropertyList(const Value& value, QString* error)
{
    Value copy;
    QString message;
    if (!deepCopyInto(value, 0, &copy, &message)) {
        if (error)
            *error = message;
        return Value();
    }
    if (error)
        error->clear();
    return copy;
}

} // namespace platform
