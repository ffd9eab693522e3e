// The code file's format, both ways: what a batch writes and how its lines are read back.
#ifndef CODE_FORMAT_H
#define CODE_FORMAT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

class QDateTime;

// The format of Code.txt, written and read here only: a block a batch, its
// header line "===YYYY-MM-DD-HH-MM-SS===" (after two empty lines unless it
// begins the file), then a line a code; lines end in the platform's line
// end (line_end.h) and are read with either. A UTF-8 byte-order mark, as
// some editors save, may stand before the first line.
namespace code_format
{

// The block header; the form depends on whether the file existed.
QByteArray header(const QDateTime &startTime, bool fileExisted);

// Whether a line (without its line end) is a batch header: by its exact
// form, so that a code of '=' and digits is never taken for one.
bool isHeader(std::string_view line);

// The header's length in bytes, without its line end.
constexpr std::size_t kHeaderSize = 25;

// Tells, line by line in the file's order, which lines are codes: the
// lines of a batch under its header, each as long as the batch's first
// (a batch's codes are all of one length). A line above the first header
// is none, nor an empty line, nor the last line of a batch killed while
// writing it, cut short.
class BatchLines
{
public:
    enum class Kind { Header, Code, Other };
    Kind take(std::string_view line)
    {
        // Most lines are codes of the batch's length: one comparison.
        if (line.size() == m_fast)
            return Kind::Code;
        if (line.size() == kHeaderSize && isHeader(line)) {
            m_header = QByteArray(line.data(), int(line.size()));
            m_length = 0;
            m_fast = kNoLength;
            return Kind::Header;
        }
        if (line.empty() || m_header.isNull())
            return Kind::Other;
        if (m_length == 0) {
            m_length = line.size();
            // A code as long as a header is told from one the slow way.
            m_fast = m_length == kHeaderSize ? kNoLength : m_length;
            return Kind::Code;
        }
        return line.size() == m_length ? Kind::Code : Kind::Other;
    }
    // The header of the batch of the last line taken; null above the first.
    const QByteArray &header() const { return m_header; }

private:
    QByteArray m_header;
    static constexpr std::size_t kNoLength = ~std::size_t(0);
    std::size_t m_length = 0;       // of the batch's codes; 0 before its first
    std::size_t m_fast = kNoLength; // m_length where a line of it is surely a code
};

// The bytes of a UTF-8 byte-order mark at the start of text, 0 or 3: no
// part of the first line.
std::size_t byteOrderMarkSize(const char *text, std::size_t size);

// Why a file whose first bytes are start holds no lines of codes: it is a
// text of two or four bytes a character (UTF-16, UTF-32), which lines of
// one byte a character would spoil for every editor and never match. Empty
// when its lines can be read and appended to.
QString encodingProblem(const QByteArray &start);
// How many bytes of the file's start encodingProblem needs.
constexpr std::size_t kEncodingBytes = 1024;

} // namespace code_format

#endif
