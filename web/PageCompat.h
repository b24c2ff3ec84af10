#pragma once
// What emscripten's C and C++ libraries (3.1.6) lack of what the engine's sources use, given to
// every unit of the page's build (until the page reads and saves through its own disk, the
// engine's Linux file code runs on emscripten's emulated file system).
#ifdef __cplusplus
#include <memory>
#include <type_traits>
#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
// C++20's, as libc++ 16 has it: the elements default-initialised (left as they are).
template <class T, class = enable_if_t<is_unbounded_array_v<T>>>
unique_ptr<T> make_unique_for_overwrite(size_t Count)
{
    return unique_ptr<T>(new remove_extent_t<T>[Count]);
}
template <class T, class = enable_if_t<!is_array_v<T>>, class = void>
unique_ptr<T> make_unique_for_overwrite()
{
    return unique_ptr<T>(new T);
}
} // namespace std
#endif
extern "C" {
#endif
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#define RENAME_EXCHANGE (1 << 1)
#endif
int renameat2(int OldFolder, const char* OldName, int NewFolder, const char* NewName, unsigned Flags);
#ifdef __cplusplus
}
#endif
