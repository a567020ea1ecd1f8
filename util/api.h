/*
 * TAMBER_API marks what the tamber library exports: the functions and gv_ globals that the
 * public headers declare. The library is built with hidden visibility, so every other function
 * stays inside it, and a caller cannot come to depend on a helper that may change.
 *
 * On Windows the same mark exports from tamber.dll while it is built (TAMBER_BUILDING_DLL) and
 * imports into a program that uses the DLL (TAMBER_DLL); a program linked with the static
 * library defines neither.
 */
#ifndef TAMBER_UTIL_API_H
#define TAMBER_UTIL_API_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(TAMBER_BUILDING_DLL)
#define TAMBER_API __declspec(dllexport)
#elif defined(TAMBER_DLL)
#define TAMBER_API __declspec(dllimport)
#else
#define TAMBER_API
#endif
#elif defined(__GNUC__)
#define TAMBER_API __attribute__((visibility("default")))
#else
#define TAMBER_API
#endif

#endif /* TAMBER_UTIL_API_H */
