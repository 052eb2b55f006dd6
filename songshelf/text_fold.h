#pragma once

#include <string>
#include <string_view>

// Text as the list's filter compares it. Any thread.
namespace songshelf {

// UTF-8 text lower-cased and stripped of accents, so that "Für Elise",
// "FUR ELISE" and "fur elise" fold alike: Latin letters with diacritics become
// their base letters (æ, œ, ß and ĳ become two), combining marks are dropped,
// Greek and Cyrillic capitals become small letters (ё folds to е, й to и, as
// their decomposed forms do). Other characters are kept; malformed bytes
// become U+FFFD.
std::string FoldForSearch(std::string_view text);

}  // namespace songshelf
