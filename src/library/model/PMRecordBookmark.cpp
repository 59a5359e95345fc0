#include "library/model/PMRecordBookmark.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr char kWhole = 0;
constexpr char kLessPathEnd = 1;
constexpr char kLessPathEndAndCommonEnding = 2;
constexpr qsizetype kHeader = 5; // the form, where and how much
constexpr qsizetype kHeaderWithEnding = 6; // and the ending's number
constexpr size_t kLargest = 0xFFFF;
// Ends shorter than this are not worth the header.
constexpr size_t kShortestEnd = 8;
// What comes before the path in a bookmark of this program (compact JSON).
constexpr std::string_view kPathKey = "\"Path\":\"";
// Where the ending that bookmarks of one volume share begins (the version, the volume's
// identity and its place).
constexpr std::string_view kCommonEndingKey = ",\"Version\":";

// The endings that many bookmarks share byte for byte, each kept once for the whole program:
// a library's files lie on a few volumes. Numbered in the order they were first seen.
class CommonEndings {
public:
    static constexpr int kMost = 255;
    // The number of the ending, added when new; -1 once there are too many.
    int numberOf(std::string_view ending)
    {
        const int known = m_count.load(std::memory_order_acquire);
        for (int i = 0; i < known; ++i)
            if (view(i) == ending)
                return i;
        std::lock_guard lock(m_adding);
        const int now = m_count.load(std::memory_order_relaxed);
        for (int i = known; i < now; ++i)
            if (view(i) == ending)
                return i;
        if (now == kMost)
            return -1;
        m_endings[size_t(now)] = QByteArray(ending.data(), qsizetype(ending.size()));
        m_count.store(now + 1, std::memory_order_release);
        return now;
    }
    // An ending numbered before (an ending once kept never changes).
    std::string_view view(int number) const
    {
        const QByteArray& ending = m_endings[size_t(number)];
        return std::string_view(ending.constData(), size_t(ending.size()));
    }

private:
    std::array<QByteArray, kMost> m_endings;
    std::atomic<int> m_count{0};
    std::mutex m_adding;
};

CommonEndings& commonEndings()
{
    // (Never destroyed: a record may give its bookmark while the program ends.)
    static CommonEndings* endings = new CommonEndings;
    return *endings;
}

// How many bytes at the end of `text` are the same as the end of the path's UTF-8 form.
// Most paths are ASCII: their end is compared without an encoding.
size_t sharedEnd(std::string_view text, const QString& path)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(path.utf16());
    size_t i = text.size(), j = size_t(path.size());
    while (i > 0 && j > 0 && units[j - 1] < 0x80 && char16_t(static_cast<unsigned char>(text[i - 1])) == units[j - 1])
        --i, --j;
    if (i == 0 || j == 0 || units[j - 1] < 0x80)
        return text.size() - i;
    const QByteArray utf8 = path.toUtf8();
    i = text.size();
    j = size_t(utf8.size());
    while (i > 0 && j > 0 && text[i - 1] == utf8[qsizetype(j - 1)])
        --i, --j;
    return text.size() - i;
}

void putTwoBytes(char* at, size_t value)
{
    at[0] = char(value >> 8);
    at[1] = char(value & 0xFF);
}

size_t twoBytes(const char* at)
{
    return size_t(static_cast<unsigned char>(at[0])) << 8 | static_cast<unsigned char>(at[1]);
}

} // namespace

void PMRecordBookmark::set(const QByteArray& bookmark, const QString* path)
{
    if (bookmark.isEmpty()) {
        m_stored.clear();
        return;
    }
    const std::string_view whole(bookmark.constData(), size_t(bookmark.size()));
    if (path && !path->isEmpty()) {
        if (const size_t key = whole.find(kPathKey); key != std::string_view::npos) {
            const size_t start = key + kPathKey.size();
            const size_t end = whole.find('"', start);
            const size_t shared = end == std::string_view::npos ? 0 : sharedEnd(whole.substr(start, end - start), *path);
            const size_t at = end - shared;
            if (shared >= kShortestEnd && shared <= kLargest && at <= kLargest) {
                const size_t common = whole.rfind(kCommonEndingKey);
                const int ending = common != std::string_view::npos && common > end ? commonEndings().numberOf(whole.substr(common)) : -1;
                const size_t kept = ending >= 0 ? common : whole.size();
                const qsizetype header = ending >= 0 ? kHeaderWithEnding : kHeader;
                QByteArray stored(header + qsizetype(kept - shared), Qt::Uninitialized);
                char* out = stored.data();
                out[0] = ending >= 0 ? kLessPathEndAndCommonEnding : kLessPathEnd;
                putTwoBytes(out + 1, at);
                putTwoBytes(out + 3, shared);
                if (ending >= 0)
                    out[5] = char(ending);
                std::memcpy(out + header, whole.data(), at);
                std::memcpy(out + header + at, whole.data() + end, kept - end);
                m_stored = std::move(stored);
                return;
            }
        }
    }
    QByteArray stored(1 + bookmark.size(), Qt::Uninitialized);
    stored.data()[0] = kWhole;
    std::memcpy(stored.data() + 1, whole.data(), whole.size());
    m_stored = std::move(stored);
}

QByteArray PMRecordBookmark::bytes(const QString* path) const
{
    if (m_stored.isEmpty())
        return {};
    if (m_stored.at(0) == kWhole)
        return m_stored.sliced(1);
    const bool withEnding = m_stored.at(0) == kLessPathEndAndCommonEnding;
    const qsizetype header = withEnding ? kHeaderWithEnding : kHeader;
    const std::string_view ending = withEnding ? commonEndings().view(static_cast<unsigned char>(m_stored.at(5))) : std::string_view();
    const size_t at = twoBytes(m_stored.constData() + 1);
    const size_t shared = twoBytes(m_stored.constData() + 3);
    const QByteArray utf8 = path ? path->toUtf8() : QByteArray();
    // (The path is the one given with the bookmark, which ends with those bytes.)
    Q_ASSERT(size_t(utf8.size()) >= shared);
    if (size_t(utf8.size()) < shared)
        return {};
    const size_t rest = size_t(m_stored.size() - header) - at;
    QByteArray bookmark(qsizetype(at + shared + rest + ending.size()), Qt::Uninitialized);
    char* out = bookmark.data();
    std::memcpy(out, m_stored.constData() + header, at);
    std::memcpy(out + at, utf8.constData() + utf8.size() - qsizetype(shared), shared);
    std::memcpy(out + at + shared, m_stored.constData() + header + at, rest);
    std::memcpy(out + at + shared + rest, ending.data(), ending.size());
    return bookmark;
}
