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
 * reports lack of memory apart (99, ERROR_OUTOFMEMORY); KV_C_BOUNDARY_VOID closes a function
 * that returns nothing. The locals of the body are destroyed before the handler runs, so
 * RAII guards (locks, statements, files) are released as on any other return. Values and
 * records the body changed before the exception stay as they were left.
 *
 * The stopped exception is logged once at ERROR level ("<function> failed: <reason>\n")
 * through the reporter the log writer installs. The platform layer lies below the log writer
 * and uses this header too, which is why it is header-only; where no writer is linked (kvreg)
 * the failure value alone tells. A reporter that fails in turn is not entered again.
 *
 * scripts/check-c-boundary fails the tests when a function with C linkage lacks the guard.
 * Thread-safe.
 */
#ifndef KV_UTIL_C_BOUNDARY_H
#define KV_UTIL_C_BOUNDARY_H

#include <atomic>
#include <exception>
#include <new>

namespace kv {

// Writes one line about an exception stopped at the boundary; must not throw.
using BoundaryReporter = void (*)(const char *function, const char *reason) noexcept;

inline std::atomic<BoundaryReporter> gv_boundaryReporter{nullptr};

inline void SetBoundaryReporter(BoundaryReporter reporter) noexcept {
    gv_boundaryReporter.store(reporter);
}

// Reports the exception being handled; true when it is a lack of memory. Only for use inside
// a handler.
inline bool ReportStoppedException(const char *function) noexcept {
    bool outOfMemory = false;
    const char *reason = "unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc &) {
        outOfMemory = true;
        reason = "out of memory";
    } catch (const std::exception &e) {
        reason = e.what();
    } catch (...) {
    }
    // The reporter logs through guarded functions; should one of them fail as well, its own
    // report would come back here, so a thread reports one exception at a time.
    static thread_local bool reporting = false;
    BoundaryReporter reporter = gv_boundaryReporter.load();
    if (reporter != nullptr && !reporting) {
        reporting = true;
        reporter(function, reason);
        reporting = false;
    }
    return outOfMemory;
}

template <typename T>
T FailAtBoundary(const char *function, T failure) noexcept {
    ReportStoppedException(function);
    return failure;
}

template <typename T, typename U>
T FailAtBoundary(const char *function, T failure, U outOfMemory) noexcept {
    return ReportStoppedException(function) ? static_cast<T>(outOfMemory) : failure;
}

inline void FailAtBoundary(const char *function) noexcept {
    ReportStoppedException(function);
}

}  // namespace kv

#define KV_C_BOUNDARY(...)                                  \
    catch (...) {                                           \
        return ::kv::FailAtBoundary(__func__, __VA_ARGS__); \
    }

#define KV_C_BOUNDARY_VOID              \
    catch (...) {                       \
        ::kv::FailAtBoundary(__func__); \
    }

#endif /* KV_UTIL_C_BOUNDARY_H */
