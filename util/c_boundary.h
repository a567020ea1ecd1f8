/*
 * Where C++ meets the C interface: no exception leaves a function with C linkage.
 *
 * Every such function is a function-try-block closed by one of these macros:
 *
 *     int SaveTable(const char *tableName) try {
 *         ...
 *     }
 *     KV_C_BOUNDARY(0)
 *
 * KV_C_BOUNDARY(failure) returns failure for any exception; KV_C_BOUNDARY(failure,
 * outOfMemory) returns outOfMemory instead for std::bad_alloc, for functions whose contract
 * reports lack of memory apart (99, ERROR_NOT_ENOUGH_MEMORY); KV_C_BOUNDARY_VOID closes a
 * function that returns nothing. The locals of the body are destroyed before the handler
 * runs, so RAII guards (ObjectLock, statements, files) are released as on any other return;
 * a lock taken by hand with LockObject stays held. Values and records the body changed
 * before the exception stay as they were left.
 *
 * The stopped exception is logged once at ERROR level ("<function> failed: <reason>\n"). The
 * platform layer logs nothing: it lies below the log writer, and the writer and the log
 * rotation call it while they hold the log's lock, which a line about its own failure would
 * wait for forever. Its entries close with KV_PLATFORM_BOUNDARY(...) and
 * KV_PLATFORM_BOUNDARY_VOID, which return the same values without a line; their callers log
 * the code they get back as they log any other failure. Header-only, so that the platform
 * layer links nothing above it.
 *
 * scripts/check-c-boundary fails the tests when a function with C linkage lacks the guard.
 * Thread-safe.
 */
#ifndef KV_UTIL_C_BOUNDARY_H
#define KV_UTIL_C_BOUNDARY_H

#include <exception>
#include <new>

#include "logging/log.h"

namespace kv {

// Whether the exception being handled is a lack of memory, and what it says; only for use
// inside a handler.
inline bool ClassifyStoppedException(const char **reason) noexcept {
    *reason = "unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        *reason = "out of memory";
        return true;
    } catch (const std::exception &e) {
        *reason = e.what();
    } catch (...) {
    }
    return false;
}

// Logs the exception being handled when kReport is set; true when it is a lack of memory. The
// platform's form does not even name the log writer, which its programs need not link.
template <bool kReport>
bool StopException([[maybe_unused]] const char *function) noexcept {
    const char *reason;
    const bool outOfMemory = ClassifyStoppedException(&reason);
    if constexpr (kReport) {
        // LogError is guarded too: should it fail while telling of a failure, its own report
        // would come back here, so a thread tells of one exception at a time.
        static thread_local bool reporting = false;
        if (!reporting) {
            reporting = true;
            LogError("%s failed: %s\n", function, reason);
            reporting = false;
        }
    }
    return outOfMemory;
}

template <bool kReport, typename T>
T FailAtBoundary(const char *function, T failure) noexcept {
    StopException<kReport>(function);
    return failure;
}

template <bool kReport, typename T, typename U>
T FailAtBoundary(const char *function, T failure, U outOfMemory) noexcept {
    return StopException<kReport>(function) ? static_cast<T>(outOfMemory) : failure;
}

template <bool kReport>
void FailAtBoundary(const char *function) noexcept {
    StopException<kReport>(function);
}

}  // namespace kv

#define KV_C_BOUNDARY(...)                                        \
    catch (...) {                                                 \
        return ::kv::FailAtBoundary<true>(__func__, __VA_ARGS__); \
    }

#define KV_C_BOUNDARY_VOID                    \
    catch (...) {                             \
        ::kv::FailAtBoundary<true>(__func__); \
    }

#define KV_PLATFORM_BOUNDARY(...)                                  \
    catch (...) {                                                  \
        return ::kv::FailAtBoundary<false>(__func__, __VA_ARGS__); \
    }

#define KV_PLATFORM_BOUNDARY_VOID              \
    catch (...) {                              \
        ::kv::FailAtBoundary<false>(__func__); \
    }

#endif /* KV_UTIL_C_BOUNDARY_H */
