// The whole numbers the form's fields take.
#ifndef NUMBER_FIELD_H
#define NUMBER_FIELD_H

#include <QStringView>
#include <cstdint>
#include <optional>

// Reads the text of a number field as a whole number in base 10: optional
// Unicode white space around an optional ASCII sign and one or more decimal
// digits of any script, single underscores allowed between digits. Returns
// nothing for any other text. Values beyond the int64 range stick at its
// bounds, which keeps their sign and their "far too large" meaning.
std::optional<std::int64_t> parseNumberField(QStringView text);

#endif
