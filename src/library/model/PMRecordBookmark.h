// A record's bookmark as the record keeps it. A bookmark made by this program holds the
// file's path as text, nearly always the very path the record has, or one that ends the same
// way (the library's folder or the volume moved since): in a library of a hundred thousand
// movies that copy is a good part of every bookmark. It is kept without the end it shares
// with the record's path, and without the ending that the bookmarks of one volume share
// (kept once for all), and put back, byte for byte, whenever the bookmark is asked for;
// bytes that hold no such path (an older library's, another file's) are kept as they are.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

class PMRecordBookmark {
public:
    bool isEmpty() const { return m_stored.isEmpty(); }
    void clear() { m_stored.clear(); }
    // Keeps the bookmark of a record whose path is `path` (null when the record knows none).
    void set(const QByteArray& bookmark, const QString* path);
    // The bookmark's bytes as given; `path` must be the one given then.
    QByteArray bytes(const QString* path) const;

private:
    // Empty; or a form byte, then the bytes as given (kWhole), or where the end of the
    // record's path was taken out and how many bytes of it (two bytes each, most significant
    // first), then the bytes without them (kLessPathEnd); or the same with the number of the
    // common ending taken off after them (kLessPathEndAndCommonEnding).
    QByteArray m_stored;
};
