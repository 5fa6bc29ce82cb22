#pragma once
// Percent-encoding of a whole address, as ECMAScript's encodeURI does it:
// letters, digits, the reserved characters ;,/?:@&=+$# and the marks
// -_.!~*'() stand as they are; every other byte (blanks, '%', the UTF-8
// bytes of non-ASCII letters) becomes %XX in upper-case hex.
#include <string>
#include <string_view>

std::string encodeURI(std::string_view text);

// The same, for the value of one query field inside such an address: the
// characters that would end the field or the address ('&', '#') or that the
// query parser reads as a blank ('+') are encoded too.
std::string encodeURIQueryValue(std::string_view text);
