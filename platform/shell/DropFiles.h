#pragma once
// Lists of dropped files: a drop onto a control becomes a handle listing the local paths in the
// order given; the receiver reads them with the query calls and frees the list with DragFinish.

#include <cstdint>
#include <string>
#include <vector>

struct TDropList;
using HDROP = TDropList*;

// A new list holding Paths (UTF-8), in order.
HDROP DragCreateList(std::vector<std::string> Paths);
// Frees the list. A null or already freed handle is ignored.
void DragFinish(HDROP Drop);
// Number of lists not yet freed (for leak checks).
int DragLiveLists();

// Index 0xFFFFFFFF: the number of names. Otherwise name number Index as UTF-16: with no buffer
// the length without the terminator; with one, at most Cch - 1 characters and a terminating
// zero, answering the characters copied. 0 for a bad handle or index.
uint32_t DragQueryFileW(HDROP Drop, uint32_t Index, char16_t* Buffer, uint32_t Cch);
// The same names as UTF-8 strings.
uint32_t DragQueryFileCount(HDROP Drop);
std::string DragQueryFile(HDROP Drop, uint32_t Index);

// Which local paths a text/uri-list names, in order: file:// URIs only, percent-decoded;
// everything else (http, other hosts, comments) is left out.
std::vector<std::string> LocalPathsFromUriList(const std::string& UriList);
