#pragma once
// The application's exception handler and the words it shows.

#include <exception>
#include <string>

// The message of E, with a plain sentence after one that is jargon to most users (a bad pair's
// "'$ZZ' is not a valid integer value" gets "ZZ is not a pair of hexadecimal digits.").
std::string WithPlainWords(std::exception_ptr E);

// The application's exception handler: the message in an error box titled "Hexquill" (on
// standard error when no box can be shown).
void ShowApplicationException(std::exception_ptr E);
