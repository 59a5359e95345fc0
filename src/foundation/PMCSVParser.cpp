/*
 * Splits separated text into fields or records and writes fields back as such text, with double
 * quotes protecting separators, newlines and quotes. `Scanner` does the splitting in one pass for
 * `PMCSVScanner`, on which the functions that parse a whole string are built. An unusable
 * separator gives way to a default that is read from the settings once per process.
 * `cachedCSVFields` puts a shared table behind a lock in front of the field parsing, for texts
 * that are asked for again. A quote that is never closed fails the whole scan, and callers answer
 * that differently: field reading falls back to the whole text, record reading gives nothing.
 */
#include "foundation/PMCSVParser.h"

#include "foundation/PMLog.h"
#include "foundation/PMSettingsKeys.h"
#include "platform/UserDefaults.h"

#include <QtCore/QHash>

#include <mutex>
#include <shared_mutex>

namespace {

constexpr char16_t kQuote = u'"';

// The platform's newline set: line feed to carriage return (with vertical tab and form
// feed), next line, line and paragraph separators.
inline bool isNewline(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Blanks and tabs, not newlines.
inline bool isBlank(char16_t c)
{
    // ASCII is settled first; the Unicode category is looked up only from 0x80 on, where it adds
    // blanks such as the no-break space.
    if (c == u' ' || c == u'\t')
        return true;
    return c >= 0x80 && QChar::category(c) == QChar::Separator_Space;
}

// A quote or newline in the separator would clash with the meaning the scanner gives those
// characters. Refusing the empty text also lets `Scanner::run` read the separator's first
// character without a test.
bool separatorIsUsable(const QString& separator)
{
    if (separator.isEmpty())
        return false;
    for (QChar c : separator)
        if (c.unicode() == kQuote || isNewline(c.unicode()))
            return false;
    return true;
}

std::once_flag g_separatorOnce;
// Written once under `g_separatorOnce` and read only through `PMCSVDefaultFieldSeparator`, which
// passes that flag first, so reading needs no lock.
QString g_defaultSeparator;

QString effectiveSeparator(const QString& separator)
{
    return separatorIsUsable(separator) ? separator : PMCSVDefaultFieldSeparator();
}

// Trims whitespace, newlines and any character of `extra` from both ends.
QString trimmedOf(const QString& s, const QString& extra)
{
    // With "," as `extra`, the text ", a,b ," becomes "a,b": separators between the fields stay.
    qsizetype start = 0, end = s.size();
    const auto strip = [&](QChar c) { return c.isSpace() || extra.contains(c); };
    while (start < end && strip(s.at(start)))
        ++start;
    while (end > start && strip(s.at(end - 1)))
        --end;
    return s.mid(start, end - start);
}

// The line as the second pass of the classic two-pass reading sees it: every quoted section
// stands as one double quote. Only built for the log line of a dropped record.
QString skeletonOfLine(QStringView line)
{
    // The line `a,"b,c",d` becomes `a,",d`.
    QString out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line[i] != kQuote) {
            out += line[i++];
            continue;
        }
        out += QChar(kQuote);
        ++i;
        while (i < n) {
            // A doubled quote belongs to the section and does not end it, so both characters are
            // skipped.
            if (line[i] == kQuote) {
                if (i + 1 < n && line[i + 1] == kQuote) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
    }
    return out;
}

platform::Value arrayValue(const QStringList& fields)
{
    auto array = platform::Array::make();
    array->reserve(fields.size());
    for (const QString& f : fields)
        array->append(f);
    return array;
}

// One pass over the text. A field is built from the unquoted text and the quoted values it
// holds; trimming touches only unquoted blanks at its ends, so blanks inside quotes survive.
// Separators and newlines inside quotes belong to the value.
class Scanner {
public:
    // Text and separator are only viewed, so both must outlive the scanner, and the separator must
    // not be empty. One object serves one run: the results are moved out and the expected field
    // count is not reset.
    Scanner(QStringView text, QStringView separator, bool trim, bool records)
        : m_text(text), m_sep(separator), m_trim(trim), m_records(records) {}

    bool run(QStringList* fields, QList<QStringList>* records)
    {
        const char16_t* p = reinterpret_cast<const char16_t*>(m_text.data());
        m_p = p;
        const qsizetype n = m_text.size();
        const char16_t sep0 = m_sep[0].unicode();
        const qsizetype sepLen = m_sep.size();
        qsizetype i = 0;
        qsizetype runStart = 0; // start of the current unquoted run
        m_lineStart = 0;
        m_fieldStart = 0;
        while (i < n) {
            // The range test below can pass over newlines because they lie either at 0x0A to 0x0D,
            // under the quote's 0x22, or at 0x85 and above. A space, 0x20, takes the longer way to
            // the last `++i`.
            const char16_t c = p[i];
            // Plain characters are by far the most common: step over them quickly.
            if (c > u'"' && c != sep0 && c < 0x85) {
                ++i;
                continue;
            }
            if (c == kQuote) {
                // The first quote turns the field from a slice of the text into one built in
                // `m_field`, starting with the unquoted text before it. For `ab"c"d` the parts
                // "ab", "c" and "d" are appended in turn and give "abcd".
                if (!m_quoted) {
                    m_quoted = true;
                    m_field.truncate(0);
                    runStart = m_fieldStart;
                }
                appendUnquoted(p + runStart, i - runStart);
                m_lineHasContent = true;
                qsizetype j = i + 1;
                // Only the first quoted value sets the start, while `m_quotedTo` moves on with
                // each one, so everything between the first and the last is kept from trimming.
                if (m_quotedFrom < 0)
                    m_quotedFrom = m_field.size();
                for (;;) {
                    // Copies up to the next quote. A doubled one adds a single quote to the value
                    // and the loop goes on, so `"a""b"` gives `a"b`; any other quote closes the
                    // section.
                    qsizetype k = j;
                    while (k < n && p[k] != kQuote)
                        ++k;
                    // The caller's lists are untouched at this point, since they are filled only
                    // at the end of the run.
                    if (k >= n)
                        return false; // the quote is never closed
                    m_field.append(reinterpret_cast<const QChar*>(p + j), k - j);
                    if (k + 1 < n && p[k + 1] == kQuote) {
                        m_field.append(QChar(kQuote));
                        j = k + 2;
                        continue;
                    }
                    i = k + 1;
                    break;
                }
                m_quotedTo = m_field.size();
                // What follows the closing quote still belongs to the same field, until a
                // separator, a newline or the end of the text.
                runStart = i;
                continue;
            }
            if (isNewline(c)) {
                if (m_quoted)
                    appendUnquoted(p + runStart, i - runStart);
                endLine(i);
                ++i;
                m_lineStart = i;
                m_fieldStart = i;
                runStart = i;
                continue;
            }
            // The length test keeps the view inside the text. When only the first character of a
            // longer separator matches, it is treated as ordinary text.
            if (c == sep0 && (sepLen == 1 || (n - i >= sepLen && QStringView(p + i, sepLen) == m_sep))) {
                if (m_quoted)
                    appendUnquoted(p + runStart, i - runStart);
                m_lineHasContent = true;
                endField(i);
                i += sepLen;
                m_fieldStart = i;
                runStart = i;
                continue;
            }
            ++i;
        }
        if (m_quoted)
            appendUnquoted(p + runStart, n - runStart);
        // Closes a last line that has no newline. After a final newline the line is empty here and
        // adds nothing.
        endLine(n);
        // Only one of the two lists can hold anything: `m_flat` stays empty in record mode,
        // `m_result` otherwise.
        if (fields)
            *fields = std::move(m_flat);
        if (records)
            *records = std::move(m_result);
        return true;
    }

private:
    void appendUnquoted(const char16_t* s, qsizetype len)
    {
        if (len <= 0)
            return;
        m_lineHasContent = true;
        m_field.append(reinterpret_cast<const QChar*>(s), len);
    }

    // Ends the field that runs up to `end` in the text.
    void endField(qsizetype fieldEnd)
    {
        QString value;
        if (!m_quoted) {
            // No quotes: the field is a plain slice of the text, made in one allocation.
            qsizetype start = m_fieldStart, end = fieldEnd;
            if (m_trim) {
                while (start < end && isBlank(m_p[start]))
                    ++start;
                while (end > start && isBlank(m_p[end - 1]))
                    --end;
            }
            if (end > start)
                value = QString(reinterpret_cast<const QChar*>(m_p + start), end - start);
        } else {
            // Trimming stops at the edges of the quoted part. For ` " a " ` the buffer holds five
            // characters with the quoted part from 1 to 4, so one blank goes at each end and " a "
            // is left.
            qsizetype start = 0, end = m_field.size();
            if (m_trim) {
                while (start < m_quotedFrom && isBlank(m_field.at(start).unicode()))
                    ++start;
                while (end > m_quotedTo && isBlank(m_field.at(end - 1).unicode()))
                    --end;
            }
            // Copied rather than moved, because `m_field` is used again for the next quoted field.
            value = QStringView(m_field).mid(start, end - start).toString();
            m_quoted = false;
            m_quotedFrom = -1;
            m_quotedTo = -1;
        }
        // Records keep empty fields, since a field's position counts there. The flat list drops
        // them: "a,,b" gives "a" and "b".
        if (m_records)
            m_line.append(std::move(value));
        else if (!value.isEmpty())
            m_flat.append(std::move(value));
    }

    void endLine(qsizetype lineEnd)
    {
        // A line of blanks has length and so counts as content; in record mode it yields one
        // field, empty when trimming is on.
        if (lineEnd > m_lineStart)
            m_lineHasContent = true;
        if (!m_lineHasContent)
            return; // empty lines are skipped (a CR LF pair ends one line)
        endField(lineEnd);
        m_lineHasContent = false;
        if (!m_records)
            return;
        // The first record sets the number of fields for all later ones: after "a,b" a line "c" is
        // logged and left out.
        if (m_expected < 0)
            m_expected = m_line.size();
        if (m_line.size() == m_expected) {
            m_result.append(std::move(m_line));
        } else {
            const QString raw = skeletonOfLine(m_text.mid(m_lineStart, lineEnd - m_lineStart));
            PMLog("[PMCSVParser] incorrect number of fields in record: %@ (expected: %lu; raw line: %@)",
                  arrayValue(m_line), static_cast<unsigned long>(m_expected), raw);
        }
        // Needed after both branches: neither a list that was moved from nor the fields of a
        // dropped record may run into the next line.
        m_line = QStringList();
        m_line.reserve(m_expected);
    }

    QStringView m_text;
    QStringView m_sep;
    bool m_trim;
    bool m_records;
    const char16_t* m_p = nullptr;
    QString m_field;               // the value being built when the field holds quotes
    bool m_quoted = false;
    // An index into the text, whereas the two below count within `m_field`.
    qsizetype m_fieldStart = 0;
    qsizetype m_quotedFrom = -1; // where the first quoted value of the field begins
    qsizetype m_quotedTo = -1;   // where the last one ends
    bool m_lineHasContent = false;
    qsizetype m_lineStart = 0;
    QStringList m_line;
    QStringList m_flat;
    QList<QStringList> m_result;
    // Stays -1 until the first record has set it.
    qsizetype m_expected = -1;
};

// The per-text cache of parsed fields. The program asks for the same tag values over and
// over from concurrent enumerations; equal texts have equal fields, so the text is the key.
struct FieldCache {
    // Lookups share the lock; only a text that was not found takes it exclusively.
    std::shared_mutex lock;
    QHash<QString, QStringList> fields;
    // Counts texts, whatever their length or number of fields.
    static constexpr qsizetype kLimit = 200000;
};

FieldCache& fieldCache()
{
    // The language constructs a local static once, even when several threads arrive together.
    static FieldCache cache;
    return cache;
}

} // namespace

QString PMCSVFieldSeparatorFromDefaultValue(const platform::Value& value)
{
    // Trimming turns " ; " into ";", while a value of whitespace alone, a tab for instance,
    // becomes empty and gives the comma.
    if (value.isString()) {
        const QString trimmed = value.string().trimmed();
        if (separatorIsUsable(trimmed))
            return trimmed;
    }
    return QStringLiteral(",");
}

void PMCSVParserLoad()
{
    // A setting changed after the first use has no effect until the program starts again.
    std::call_once(g_separatorOnce, [] {
        g_defaultSeparator = PMCSVFieldSeparatorFromDefaultValue(
            prefs::get(prefs::keys::PMCSVParserDefaultFieldSeparator));
    });
}

QString PMCSVDefaultFieldSeparator()
{
    PMCSVParserLoad();
    return g_defaultSeparator;
}

QString PMCSVQuotedField(const QString& field, const QString& separator)
{
    // Every text contains the empty text, so without the first test an empty separator would put
    // quotes round each field. The separator is used as given here, with no fallback to the
    // default.
    bool needsQuotes = !separator.isEmpty() && field.contains(separator);
    if (!needsQuotes) {
        for (QChar c : field) {
            if (c.unicode() == kQuote || isNewline(c.unicode())) {
                needsQuotes = true;
                break;
            }
        }
    }
    if (!needsQuotes)
        return field;
    QString quoted;
    quoted.reserve(field.size() + 2);
    quoted += QChar(kQuote);
    for (QChar c : field) {
        // Doubling makes `a"b` into `"a""b"`, which the scanner reads back as `a"b`.
        if (c.unicode() == kQuote)
            quoted += QChar(kQuote);
        quoted += c;
    }
    quoted += QChar(kQuote);
    return quoted;
}

QString PMCSVQuotedFieldWithSeparator(const QString& field, const QString& separator)
{
    if (field.isEmpty())
        return QString();
    return PMCSVQuotedField(field, effectiveSeparator(separator));
}

QString PMCSVStringWithFields(const QStringList& fields, const QString& separator, bool trim)
{
    if (fields.isEmpty())
        return QString();
    const QString sep = effectiveSeparator(separator);
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) {
        // Trimming also takes separator characters off the ends and drops fields left empty: " a
        // ", "" and "b,c" become `a, "b,c"`. Without it, empty fields keep their place.
        if (trim) {
            const QString t = trimmedOf(field, sep);
            if (t.isEmpty())
                continue;
            quoted.append(PMCSVQuotedField(t, sep));
        } else {
            quoted.append(PMCSVQuotedField(field, sep));
        }
    }
    if (quoted.isEmpty())
        return QString();
    if (quoted.size() == 1)
        return quoted.first();
    // The blank after the separator is for the reader's eye; a scan with trimming takes it off
    // again.
    return quoted.join(sep + QLatin1Char(' '));
}

PMCSVScanner PMCSVScanner::CSVScannerWithString(const QString& string)
{
    return PMCSVScanner(string);
}

bool PMCSVScanner::scanCSVWithFieldSeparator(const QString& separator, bool trimFields, bool separateRecords,
                                             QStringList* getFields, QList<QStringList>* getRecords)
{
    const QString sep = effectiveSeparator(separator);
    // Scanning starts where the last successful scan ended, so a second one sees an empty text.
    // `sep` is a named local because the scanner only views it.
    Scanner scanner(QStringView(m_string).mid(m_location), sep, trimFields, separateRecords);
    QStringList fields;
    QList<QStringList> records;
    // A failed scan leaves the location and the caller's lists as they were.
    if (!scanner.run(&fields, &records))
        return false;
    m_location = m_string.size();
    if (getFields)
        *getFields = std::move(fields);
    if (getRecords)
        *getRecords = std::move(records);
    return true;
}

QStringList PMCSVFieldsFromString(const QString& string, const QString& separator)
{
    if (string.isEmpty())
        return {};
    const QString sep = effectiveSeparator(separator);
    PMCSVScanner scanner = PMCSVScanner::CSVScannerWithString(string);
    QStringList fields;
    if (scanner.scanCSVWithFieldSeparator(sep, true, false, &fields, nullptr) && !fields.isEmpty())
        return fields;
    // Reached when a quote is never closed or no field has any text. `5" disk` fails to scan and
    // so comes back as one field with its quote, while "," is trimmed to nothing and gives an
    // empty list.
    const QString whole = trimmedOf(string, sep);
    if (whole.isEmpty())
        return {};
    return {whole};
}

QString PMCSVJoinedFieldsFromString(const QString& string, const QString& separator, const QString& joiner)
{
    if (string.isEmpty())
        return {};
    const QString sep = effectiveSeparator(separator);
    const char16_t sep0 = sep.isEmpty() ? kQuote : sep.at(0).unicode();
    const char16_t* p = reinterpret_cast<const char16_t*>(string.constData());
    const qsizetype n = string.size();
    // A text without quotes, newlines or the separator's first character, and without blanks at
    // its ends, is one field equal to itself, so it is returned without building a list. With a
    // longer separator the test may turn down a text that would qualify, which only costs the full
    // parse.
    bool plain = !isBlank(p[0]) && !isBlank(p[n - 1]);
    for (qsizetype i = 0; plain && i < n; ++i) {
        const char16_t c = p[i];
        plain = c != kQuote && c != sep0 && !isNewline(c);
    }
    if (plain)
        return string;
    return PMCSVFieldsFromString(string, separator).join(joiner);
}

QList<QStringList> PMCSVRecordsFromString(const QString& string, const QString& separator)
{
    if (string.isEmpty())
        return {};
    PMCSVScanner scanner = PMCSVScanner::CSVScannerWithString(string);
    QList<QStringList> records;
    // An unclosed quote gives no records at all, not even the lines before it.
    if (!scanner.scanCSVWithFieldSeparator(separator, true, true, nullptr, &records))
        return {};
    return records;
}

QStringList cachedCSVFields(const QString& string)
{
    FieldCache& cache = fieldCache();
    {
        // The block ends the shared lock before the exclusive one is asked for below; holding both
        // on one thread would block for good.
        std::shared_lock guard(cache.lock);
        const auto it = cache.fields.constFind(string);
        if (it != cache.fields.cend())
            return *it;
    }
    // Parsing runs without the lock, so other threads can go on reading. The default separator
    // does not change within the process, which is why the text alone is enough as a key.
    QStringList fields = PMCSVFieldsFromString(string, PMCSVDefaultFieldSeparator());
    std::unique_lock guard(cache.lock);
    // Another thread may have parsed the same text meanwhile: answer what it stored.
    const auto it = cache.fields.constFind(string);
    if (it != cache.fields.cend())
        return *it;
    // A full table is emptied as a whole. Lists handed out earlier are not affected, as they are
    // returned by value.
    if (cache.fields.size() >= FieldCache::kLimit)
        cache.fields.clear();
    cache.fields.insert(string, fields);
    return fields;
}

QString prettyButBrokenCSVString(const QString& string)
{
    // The fields are not quoted again, so `"a,b",c` becomes "a, b, c" and would be read back as
    // three fields.
    return cachedCSVFields(string).join(QStringLiteral(", "));
}
