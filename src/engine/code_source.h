// What every way of making a batch's codes offers.
#ifndef CODE_SOURCE_H
#define CODE_SOURCE_H

#include <cstddef>
#include <cstdint>

// The codes of one batch, fresh against the file and each other, handed to
// the batch's one writing loop (code_writer.h). The file's text comes in first (when the
// plan reads it), then start, then the codes: whole lines for codes short
// enough to be held at once, a piece at a time for longer ones.
class CodeSource
{
public:
    virtual ~CodeSource() = default;

    // Of a code, without its line end.
    std::size_t length() const { return m_length; }

    // Takes in the text of the file, a buffer at a time, in order; then
    // endOfExisting, read or not.
    virtual void addExistingText(const char *bytes, std::size_t size) = 0;
    virtual void endOfExisting() = 0;
    // Codes the batch can write, capped at int64 max.
    virtual std::int64_t freeCodes() const = 0;

    // Readies count codes to be handed out (count <= freeCodes()).
    virtual void start(std::int64_t count) = 0;
    // The next code, its bytes in order: beginCode, then fillCode with any
    // number of them at a time until the code's length is filled.
    virtual void beginCode() = 0;
    virtual void fillCode(char *out, std::size_t bytes) = 0;
    // The next codes as lines, each followed by its line end.
    virtual void fillLines(char *out, std::size_t lines);

protected:
    explicit CodeSource(std::size_t length) : m_length(length) {}

    const std::size_t m_length;
};

#endif
