// A cached text, or none, in the room of the text alone: a record keeps seven (its path,
// its names, its sort names), and a library a hundred thousand records. None is a text whose
// characters only this class points at, so that every text, the null and the empty one
// included, can be kept. Reads as std::optional<QString> does.
#pragma once

#include <QtCore/QString>

class PMCachedText {
public:
    PMCachedText() : m_text(none()) {}
    PMCachedText(const QString& text) : m_text(text) {}
    PMCachedText(QString&& text) : m_text(std::move(text)) {}
    bool has_value() const { return m_text.data_ptr().data() != kNone; }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return m_text; }
    const QString* operator->() const { return &m_text; }
    void reset() { m_text = none(); }

private:
    static const char16_t kNone[];
    static QString none() { return QString::fromRawData(reinterpret_cast<const QChar*>(kNone), 1); }
    QString m_text;
};
